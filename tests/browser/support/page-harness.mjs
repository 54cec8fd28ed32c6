// Runs the unchanged page files in headless chromium under the window's content
// security policy, with a recording, scriptable stand-in for the program's bridge.
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const WEB_DIR = resolve(here, '../../../web');
export const ORIGIN = 'https://lumora.test';
export const POLICY = "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; "
  + "media-src 'self' blob: mediastream:; img-src 'self' data: blob:";
export const CHROMIUM = process.env.LM_CHROMIUM || '/usr/bin/chromium';

const WAIT_MS = 15000;

const CONTENT_TYPES = {
  html: 'text/html; charset=utf-8',
  js: 'text/javascript; charset=utf-8',
  css: 'text/css; charset=utf-8',
};

// The three kinds of files the program embeds, read once and served from memory.
function loadPageFiles() {
  const files = new Map();
  const add = (urlPath, diskPath) => {
    const ext = diskPath.split('.').pop();
    files.set(urlPath, { body: readFileSync(diskPath), type: CONTENT_TYPES[ext] });
  };
  add('/index.html', join(WEB_DIR, 'index.html'));
  for (const name of readdirSync(join(WEB_DIR, 'assets'))) {
    if (/\.(js|css)$/.test(name)) add(`/assets/${name}`, join(WEB_DIR, 'assets', name));
  }
  return files;
}

export const EMPTY_STATUS = { message: '', connected: false, fingerprint: '', fps: 0, mbps: 0 };

export function snapshotOf({ host = {}, viewer = {}, ...rest } = {}) {
  return {
    host: { ...EMPTY_STATUS, ...host },
    viewer: { ...EMPTY_STATUS, ...viewer },
    host_info: null,
    version: '0.4.0',
    update_message: '',
    internet_configured: false,
    ...rest,
  };
}

// An 800x500 picture; small enough to be shown at its own size in a 1280x800 window.
export const FRAME = `data:image/svg+xml,${encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" width="800" height="500">'
  + '<rect width="800" height="500" fill="#2a6"/></svg>')}`;

// Installed before the page's own script. Every call is recorded; each command
// answers from its script: a queue of one-off answers first, then its standing
// answer. An answer is {value}, {error} (rejects with the bare text) or {hold}
// (stays pending until the test releases it).
function installBridge(standing) {
  const bridge = {
    calls: [],
    once: {},
    standing,
    held: [],
    violations: [],
  };
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  bridge.settle = (call, answer) => {
    if ('error' in answer) call.reject(answer.error);
    else call.resolve(clone(answer.value));
  };
  window.__bridge = bridge;
  window.__lm_ipc = {
    invoke(cmd, args) {
      return new Promise((resolveCall, rejectCall) => {
        bridge.calls.push({ cmd, args: clone(args) });
        const queued = bridge.once[cmd];
        const answer = (queued && queued.length ? queued.shift() : bridge.standing[cmd]) ?? { value: null };
        const call = { cmd, args: clone(args), resolve: resolveCall, reject: rejectCall };
        if (answer.hold) bridge.held.push(call);
        else bridge.settle(call, answer);
      });
    },
  };
  document.addEventListener('securitypolicyviolation', (e) => {
    bridge.violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

export class PageUnderTest {
  // answers: standing answers by command, over an empty snapshot and no frame.
  static async open(browser, { answers = {}, viewport = { width: 1280, height: 800 }, clock } = {}) {
    const context = await browser.newContext({ viewport });
    const page = await context.newPage();
    const files = loadPageFiles();
    const errors = [];
    page.on('pageerror', (err) => errors.push(String(err)));
    page.on('console', (msg) => { if (msg.type() === 'error') errors.push(msg.text()); });
    await page.route('**/*', (route) => {
      const url = new URL(route.request().url());
      const file = url.origin === ORIGIN && files.get(url.pathname === '/' ? '/index.html' : url.pathname);
      if (!file) return route.fulfill({ status: 404, body: 'not found' });
      return route.fulfill({
        status: 200,
        headers: { 'content-type': file.type, 'content-security-policy': POLICY },
        body: file.body,
      });
    });
    await page.addInitScript(installBridge, {
      snapshot: { value: snapshotOf() }, latest_frame: { value: null }, ...answers,
    });
    if (clock) await page.clock.install({ time: clock });
    const ui = new PageUnderTest(context, page, errors);
    await page.goto(`${ORIGIN}/index.html`);
    await ui.waitForCalls('snapshot', 1);
    return ui;
  }

  constructor(context, page, errors) {
    this.context = context;
    this.page = page;
    this.errors = errors;
  }

  close() { return this.context.close(); }

  // Stops the page's clock (opened with the clock option); from then on time
  // moves only by clock.runFor. The jump ahead is far enough that real time,
  // however slow the machine, cannot have passed the target first.
  async pauseClock() {
    await this.page.clock.pauseAt(await this.page.evaluate(() => Date.now() + 60000));
  }

  $(id) { return this.page.locator(`#${id}`); }

  waitFor(predicate, arg) {
    return this.page.waitForFunction(predicate, arg, { timeout: WAIT_MS, polling: 10 });
  }

  // ---- the bridge's script and record ----

  calls(cmd) {
    return this.page.evaluate((c) => window.__bridge.calls
      .filter((call) => call.cmd === c).map((call) => call.args), cmd);
  }

  async commandNames() {
    return this.page.evaluate(() => window.__bridge.calls.map((call) => call.cmd));
  }

  waitForCalls(cmd, count) {
    return this.waitFor(([c, n]) => window.__bridge.calls.filter((call) => call.cmd === c).length >= n,
      [cmd, count]);
  }

  // The events sent through remote_input, in order.
  async inputs() {
    return (await this.calls('remote_input')).map((args) => args.event);
  }

  async waitForInputs(count) {
    await this.waitForCalls('remote_input', count);
    return this.inputs();
  }

  setAnswer(cmd, answer) {
    return this.page.evaluate(([c, a]) => { window.__bridge.standing[c] = a; }, [cmd, answer]);
  }

  queueAnswers(cmd, answers) {
    return this.page.evaluate(([c, list]) => {
      window.__bridge.once[c] = (window.__bridge.once[c] || []).concat(list);
    }, [cmd, answers]);
  }

  setSnapshot(fields) { return this.setAnswer('snapshot', { value: snapshotOf(fields) }); }

  // Makes every later call of cmd wait; resolves once one is waiting.
  async hold(cmd) {
    await this.setAnswer(cmd, { hold: true });
    await this.waitForHeld(cmd);
  }

  waitForHeld(cmd) {
    return this.waitFor((c) => window.__bridge.held.some((call) => call.cmd === c), cmd);
  }

  // Settles the oldest waiting call of cmd with answer; with later given,
  // the calls after it are answered that way at once.
  async release(cmd, answer, later) {
    if (later) await this.setAnswer(cmd, later);
    await this.waitForHeld(cmd);
    await this.page.evaluate(([c, a]) => {
      const bridge = window.__bridge;
      const index = bridge.held.findIndex((call) => call.cmd === c);
      const [call] = bridge.held.splice(index, 1);
      bridge.settle(call, a);
    }, [cmd, answer]);
  }

  // Every poll pass that starts after this call has finished by the time it resolves.
  async nextPolls(count = 2) {
    const seen = (await this.calls('snapshot')).length;
    await this.waitForCalls('snapshot', seen + count);
  }

  violations() { return this.page.evaluate(() => window.__bridge.violations); }

  // ---- page state ----

  text(id) { return this.$(id).evaluate((node) => node.textContent); }

  texts(ids) {
    return this.page.evaluate((list) => list.map((id) => document.getElementById(id).textContent), ids);
  }

  // Element properties by name: {name: 'id.property'} -> {name: value}.
  props(spec) {
    return this.page.evaluate((named) => Object.fromEntries(Object.entries(named).map(([name, path]) => {
      const [id, property] = path.split('.');
      return [name, document.getElementById(id)[property]];
    })), spec);
  }

  focusedId() { return this.page.evaluate(() => document.activeElement?.id); }

  async submitConnect({ address, id = '123 456 789', code = 'XJ2QK9' } = {}) {
    if (address !== undefined) await this.$('address').fill(address);
    await this.$('device-id').fill(id);
    await this.$('access-code').fill(code);
    await this.$('connect').click();
  }

  classes(id) { return this.$(id).evaluate((node) => [...node.classList]); }

  isHidden(id) { return this.$(id).evaluate((node) => node.hidden); }

  waitForText(id, text) {
    return this.waitFor(([i, t]) => document.getElementById(i).textContent === t, [id, text]);
  }

  // A connected controller session whose first frame is on screen.
  async connectViewer(viewer = {}) {
    await this.setSnapshot({ viewer: { message: 'Conectado', connected: true, ...viewer } });
    await this.queueAnswers('latest_frame', [{ value: FRAME }]);
    await this.waitFor(() => !document.getElementById('screen').hidden
      && document.getElementById('screen').complete
      && document.getElementById('screen').naturalWidth > 0);
  }

  screenBox() {
    return this.$('screen').evaluate((node) => {
      const { left, top, width, height } = node.getBoundingClientRect();
      return { left, top, width, height };
    });
  }

  // A mouse event of the given type on the image at exact client coordinates.
  dispatchMouse(type, clientX, clientY, init = {}) {
    return this.$('screen').evaluate((node, [t, x, y, rest]) => {
      node.dispatchEvent(new MouseEvent(t, {
        clientX: x, clientY: y, bubbles: true, cancelable: true, ...rest,
      }));
    }, [type, clientX, clientY, init]);
  }

  dispatchWheel(deltaX, deltaY) {
    return this.$('screen').evaluate((node, [dx, dy]) => {
      const box = node.getBoundingClientRect();
      return node.dispatchEvent(new WheelEvent('wheel', {
        deltaX: dx, deltaY: dy, clientX: box.left + 5, clientY: box.top + 5, bubbles: true, cancelable: true,
      }));
    }, [deltaX, deltaY]);
  }

  dispatchKey(type, code, key = code) {
    return this.$('screen').evaluate((node, [t, c, k]) => {
      node.dispatchEvent(new KeyboardEvent(t, { code: c, key: k, bubbles: true, cancelable: true }));
    }, [type, code, key]);
  }
}
