// Two copies of the program on one private X display in a LAN session, as in
// the window tests. Measures:
//  - from a change of the host's screen (its root window's colour) to the new
//    picture decoded and painted in the viewer's page;
//  - the resident memory of both programs (and of their web processes) while
//    the session runs.
//   LM_CONTROLLER=build/src/shell/lm_controller node bench/window/session_bench.mjs [changes]
// Binds the LAN port 47799: run it alone.
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { Program, PROGRAM, XServer } from '../../tests/browser/window/support/program.mjs';
import { connectViewer, startLanShare } from '../../tests/browser/window/support/session.mjs';

const changes = Number(process.argv[2] || 20);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A point of the host's screen that no window covers.
const PROBE = { x: 2500, y: 1050 };
const COLOURS = [[255, 0, 0], [0, 0, 255], [0, 200, 0], [255, 255, 255]];

function rssKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/VmRSS:\s+(\d+)/)[1]);
}

function processes() {
  const list = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const exe = readlinkSync(`/proc/${name}/exe`);
      const ppid = Number(readFileSync(`/proc/${name}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      list.push({ pid: Number(name), exe, ppid });
    } catch {}
  }
  return list;
}

function memory() {
  const all = processes();
  const copy = (pid) => readFileSync(`/proc/${pid}/environ`, 'utf8').match(/HOME=[^\0]*lumora-([a-z-]+)-/)?.[1];
  return all.filter((p) => p.exe === PROGRAM).map((p) => ({
    copy: copy(p.pid),
    program_kib: rssKiB(p.pid),
    web_processes_kib: all.filter((c) => c.ppid === p.pid).reduce((sum, c) => sum + rssKiB(c.pid), 0),
  }));
}

// In the viewer: every new picture is decoded, painted, and its colour at the
// probe noted with the wall-clock time of the next frame.
async function watchPictures(viewer, width, height) {
  await viewer.driver.executeScript((probe) => {
    window.__seen = [];
    const canvas = document.createElement('canvas');
    canvas.width = 1;
    canvas.height = 1;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    const screen = document.getElementById('screen');
    new MutationObserver(async () => {
      const picture = new Image();
      picture.src = screen.src;
      await picture.decode();
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const x = Math.floor(probe.fx * picture.naturalWidth);
      const y = Math.floor(probe.fy * picture.naturalHeight);
      context.drawImage(picture, x, y, 1, 1, 0, 0, 1, 1);
      const [r, g, b] = context.getImageData(0, 0, 1, 1).data;
      window.__seen.push({ at: performance.timeOrigin + performance.now(), colour: [r, g, b] });
    }).observe(screen, { attributes: true, attributeFilter: ['src'] });
  }, { fx: PROBE.x / width, fy: PROBE.y / height });
}

const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 48);

async function changeToDrawn(x, viewer) {
  const delays = [];
  for (let i = 0; i < changes; i++) {
    const colour = COLOURS[i % COLOURS.length];
    const hex = `#${colour.map((v) => v.toString(16).padStart(2, '0')).join('')}`;
    await viewer.driver.executeScript(() => { window.__seen = []; });
    const changed = Date.now();
    spawnSync('xsetroot', ['-solid', hex], { env: { ...process.env, DISPLAY: x.display } });
    let drawn;
    for (const end = Date.now() + 10000; !drawn && Date.now() < end; await sleep(20)) {
      const seen = await viewer.driver.executeScript(() => window.__seen);
      drawn = seen.find((s) => near(s.colour, colour));
    }
    if (!drawn) throw new Error(`colour ${hex} never reached the viewer's page`);
    delays.push(drawn.at - changed);
    await sleep(100 + Math.random() * 100);
  }
  delays.sort((a, b) => a - b);
  const at = (q) => delays[Math.min(delays.length - 1, Math.floor(q * delays.length))];
  return { changes, median_ms: at(0.5), p90_ms: at(0.9), min_ms: delays[0], max_ms: delays[delays.length - 1] };
}

const x = await XServer.start({ width: 2600, height: 1100 });
let host;
let viewer;
try {
  [host, viewer] = await Promise.all([Program.start(x, 'bench-host'), Program.start(x, 'bench-viewer')]);
  await viewer.driver.manage().window().setRect({ x: 1300, y: 0 });
  const idle = memory();
  await connectViewer(viewer, await startLanShare(host));
  await watchPictures(viewer, x.width, x.height);
  const latency = await changeToDrawn(x, viewer);
  const metrics = (await viewer.state('metrics')).text;
  await sleep(5000);
  const during = memory();
  console.log('screen change -> picture painted in the viewer page:', JSON.stringify(latency));
  console.log('viewer metrics line:', metrics);
  console.log('resident memory before the session (KiB):', JSON.stringify(idle));
  console.log('resident memory while the session runs (KiB):', JSON.stringify(during));
} finally {
  await Promise.all([host?.stop(), viewer?.stop()]);
  await x.stop();
}
