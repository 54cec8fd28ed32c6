// The program itself in its real window, driven as a browser through WebKit's
// WebDriver: a private X server, one WebKitWebDriver per program copy on its
// own port, private data and configuration folders per copy.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Builder, By, until } from 'selenium-webdriver';

export const PROGRAM = process.env.LM_CONTROLLER;
export const ARTEFACTS = process.env.LM_ARTEFACT_DIR || join(tmpdir(), 'lumora-window-artefacts');
export const WAIT_MS = 20000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Never wait on a WebDriver call without an end: a session request the
// browser never answers would otherwise hang the test.
export function bounded(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function waitForPort(port, child, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const answer = await fetch(`http://127.0.0.1:${port}/status`);
      if (answer.ok) return;
    } catch {}
    await sleep(50);
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const kill = setTimeout(() => child.kill('SIGKILL'), 3000);
    child.once('exit', () => {
      clearTimeout(kill);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

// WebKit's helper processes outlive the program by a moment and may still
// write their caches.
export function removeHome(home) {
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 30, retryDelay: 200 });
  } catch (error) {
    console.log(`left ${home}: ${error.message}`);
  }
}

// `Xvfb -noreset` (a plain one resets when its last client leaves) on a
// display number it picks itself.
export class XServer {
  static async start({ width = 1920, height = 1080 } = {}) {
    const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-noreset', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    const number = await bounded(new Promise((resolve, reject) => {
      let text = '';
      child.stdio[3].on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(text.trim());
      });
      child.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
    }), WAIT_MS, 'Xvfb');
    return new XServer(child, `:${number}`, width, height);
  }

  constructor(child, display, width, height) {
    Object.assign(this, { child, display, width, height });
  }

  // Runs an X client on this display and returns its standard output.
  run(command, args) {
    const result = spawnSync(command, args, { env: { ...process.env, DISPLAY: this.display }, encoding: 'utf8', timeout: 10000 });
    if (result.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${result.stderr}`);
    return result.stdout;
  }

  pointer() {
    const [, x, y] = this.run('xdotool', ['getmouselocation']).match(/x:(\d+) y:(\d+)/);
    return { x: Number(x), y: Number(y) };
  }

  stop() {
    return stopChild(this.child);
  }
}

// One copy of the program, as one PC would run it.
export class Program {
  // `home` reuses the folders of an earlier copy, as a restart on the same PC would;
  // `env` adds to the environment of the driver and so of the program it starts.
  static async start(x, name, { home, keepHome = false, env: extra = {} } = {}) {
    if (!PROGRAM) throw new Error('LM_CONTROLLER is not set');
    home ??= mkdtempSync(join(tmpdir(), `lumora-${name}-`));
    for (const dir of ['data', 'config', 'cache']) mkdirSync(join(home, dir), { recursive: true });
    const port = await freePort();
    const env = {
      ...process.env,
      DISPLAY: x.display,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'),
      NO_AT_BRIDGE: '1',
      MESA_SHADER_CACHE_DISABLE: 'true',
      ...extra,
    };
    const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    const program = new Program(x, name, home, driverProcess, keepHome);
    try {
      await waitForPort(port, driverProcess, WAIT_MS);
      const capabilities = {
        browserName: 'Lumora',
        'webkitgtk:browserOptions': { binary: PROGRAM, args: ['--automation'] },
      };
      program.driver = await bounded(
        new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build(),
        WAIT_MS, 'session start');
      await program.driver.manage().setTimeouts({ script: WAIT_MS, pageLoad: WAIT_MS, implicit: 0 });
      // The session answers before the page has loaded.
      await program.driver.wait(until.elementLocated(By.id('version')), WAIT_MS);
      return program;
    } catch (error) {
      await program.stop();
      throw error;
    }
  }

  constructor(x, name, home, driverProcess, keepHome) {
    Object.assign(this, { x, name, home, driverProcess, keepHome, driver: null });
  }

  byId(id) {
    return this.driver.findElement(By.id(id));
  }

  text(id) {
    return this.byId(id).getText();
  }

  // The element's state as the page set it: text, classes, hidden, value.
  state(id) {
    return this.driver.executeScript((elementId) => {
      const node = document.getElementById(elementId);
      return {
        text: node.textContent,
        classes: [...node.classList],
        hidden: node.hidden,
        value: node.value,
        type: node.type,
        required: node.required,
      };
    }, id);
  }

  // Waits until `check(state(id))` holds; gives the last state seen.
  async waitFor(id, check, what = id, ms = WAIT_MS) {
    let last;
    try {
      await this.driver.wait(async () => check((last = await this.state(id))), ms);
    } catch (error) {
      throw new Error(`${this.name}: ${what} never held; last ${JSON.stringify(last)}`);
    }
    return last;
  }

  // Chooses "internet" or "lan" in the mode select, as a person would.
  async setMode(mode) {
    await this.driver.executeScript((value) => {
      const select = document.getElementById('connection-mode');
      select.value = value;
      select.dispatchEvent(new Event('change'));
    }, mode);
  }

  async type(id, text) {
    const field = await this.byId(id);
    await field.clear();
    await field.sendKeys(text);
  }

  async click(id) {
    await this.byId(id).click();
  }

  // Kept under the build folder for a person to look at; never committed.
  async screenshot(label) {
    mkdirSync(ARTEFACTS, { recursive: true });
    // The last change on the page must be painted before the picture is taken.
    await this.driver.executeAsyncScript((done) => {
      requestAnimationFrame(() => requestAnimationFrame(() => done()));
    });
    const file = join(ARTEFACTS, `${label}.png`);
    // WebKit's snapshot of a view painted without compositing can stay
    // unanswered once the browser's validation bubble has been up; the
    // picture is only an artefact, so the test goes on without it.
    const picture = await bounded(this.driver.takeScreenshot(), 5000, 'screenshot').catch((error) => {
      console.log(`# ${label}: ${error.message}`);
      return null;
    });
    if (picture === null) return null;
    writeFileSync(file, Buffer.from(picture, 'base64'));
    return file;
  }

  // Ending the session closes the window, which ends the program.
  async stop() {
    if (this.driver) {
      await bounded(this.driver.quit(), WAIT_MS, 'session end').catch(() => {});
      this.driver = null;
    }
    await stopChild(this.driverProcess);
    if (!this.keepHome) removeHome(this.home);
  }
}
