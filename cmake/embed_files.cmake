# Writes a C++ source that holds the given files as byte arrays, each named by
# its path under ROOT ("/index.html", "/assets/x.js").
#   cmake -DROOT=dir -DFILES="a;b" -DOUTPUT=file.cpp -P embed_files.cmake
set(body "")
set(table "")
set(index 0)
foreach(file IN LISTS FILES)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # One line per 32 bytes keeps the generated file readable by tools.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  file(RELATIVE_PATH relative "${ROOT}" "${file}")
  string(APPEND body "const unsigned char file_${index}[] = {\n${bytes}0x00};\n")
  string(APPEND table "    {\"/${relative}\", {file_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from the page files at build time; do not edit.
#include \"shell/page_files.hpp\"

namespace lm::shell {
namespace {
${body}
const PageFile files[] = {
${table}    {{}, {}},
};
}  // namespace

std::span<const PageFile> page_files() { return {files, ${index}}; }

}  // namespace lm::shell
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
