/*
 * Serves the built-in page files to WebKitGTK through a custom URI scheme. Registration hands the
 * web context a SchemeSource, which on_request reads for each request to pick a file and respond
 * uses for the policy header.
 */
#include "shell/asset_scheme.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace lm::shell {
namespace {

// The web context owns this object, but files only borrows the page data, which must outlive the
// responses that stream from it.
struct SchemeSource {
  std::span<const PageFile> files;
  std::string policy;
};

void respond(WebKitURISchemeRequest* request, const SchemeSource& source, int status, std::string_view type,
             std::span<const unsigned char> body) {
  // The files are static: the stream borrows them without a copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  std::string content_type(type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", source.policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request and response hold their own references by now, so only the local ones are dropped.
  g_object_unref(response);
  g_object_unref(stream);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& source = *static_cast<const SchemeSource*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A path alone is not enough: the URI must also start with the page's own origin, or the answer
  // is 404.
  bool own_host = uri && std::string_view(uri).starts_with(kPageOrigin);
  const PageFile* file = own_host && path ? find_page_file(source.files, path) : nullptr;
  if (!file) {
    // The empty 404 goes through respond too, so it carries the same policy header.
    respond(request, source, 404, "text/plain", {});
    return;
  }
  respond(request, source, 200, content_type_for(file->path), file->bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, std::span<const PageFile> files, std::string policy) {
  std::string scheme(kPageScheme);
  auto* source = new SchemeSource{files, std::move(policy)};
  // WebKit calls the last argument when it lets go of the handler, which frees source; nothing
  // here may delete it.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, source,
                                         [](gpointer data) { delete static_cast<SchemeSource*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace lm::shell
