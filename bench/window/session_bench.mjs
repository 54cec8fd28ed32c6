// Two copies of the program on one private X display in a LAN session (fast
// mode), measured at the screen as a person would see it:
//  - latency: from a change of the host's screen (its root window's colour,
//    seen on the X display by screen_probe) to that colour painted in the
//    controller's window (screen_probe again, reading the window's pixels),
//    with its breakdown;
//  - CPU of each process (program, web process, Xvfb) while the screen
//    changes and while it is static;
//  - resident memory, and with --minutes M its course over an M-minute session.
//
//   LM_CONTROLLER=build/src/shell/lm_controller flock /tmp/lm-ctest.lock \
//     node bench/window/session_bench.mjs [--changes N] [--seconds S] [--minutes M] [--compare]
//
// --compare runs the session twice: first with WebKit's own compositing choice
// (LM_BENCH_KEEP_COMPOSITING, read by the shell for this benchmark only), then
// as the program paints normally. Binds the LAN port 47799: run it alone.
//
// Where each figure of the breakdown comes from (wall-clock times of one machine):
//  tick wait        host's screen changed (probe) -> start of the first screen grab
//                   after it (grab_clock, preloaded into the host copy only)
//  grab             that grab's start -> end (copy and scale)
//  encode..relay    grab end -> the frame's last byte out of the relay (frame_tap,
//                   a loopback hop between viewer and relay); encode, seal,
//                   write and the relay's forwarding, plus the hop itself
//  poll wait        frame out of the relay -> the page's latest_frame call that
//                   brings it (or a newer one); 0 when that call was under way
//  round trip       that latest_frame call, until its reply reaches the page
//                   (the hook wraps the page's message channel)
//  parse + set      reply in the page -> the image's src set (the page's own
//                   JSON.parse of the envelope and its handling)
//  decode           src set -> the image's decode() settled; it runs inside
//                   the next step, so it is not added to the total
//  set -> screen    src set -> the colour read in the controller's window
//  total            host's screen changed -> colour in the controller's window
// The frame behind a picture is found by its length: frame_tap sees the
// sealed frames, the page the data URLs. Samples whose grab overlapped the
// change (the picture may or may not hold it) are left out of the breakdown,
// never out of the total.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { bounded, Program, PROGRAM, XServer } from '../../tests/browser/window/support/program.mjs';
import { connectViewer, LAN_PORT, startLanShare } from '../../tests/browser/window/support/session.mjs';

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at < 0 ? fallback : Number(process.argv[at + 1]);
};
const CHANGES = option('--changes', 40);
const SECONDS = option('--seconds', 20);
const MINUTES = option('--minutes', 0);
const COMPARE = process.argv.includes('--compare');
const HELPERS = process.env.LM_BENCH_HELPERS || resolve(dirname(PROGRAM), '../../bench/window');
const HERE = dirname(fileURLToPath(import.meta.url));

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
// A point of the host's screen that no window covers.
const HOST_POINT = { x: 2500, y: 1050 };
const COLOURS = [[255, 0, 0], [0, 0, 255], [0, 200, 0], [255, 255, 255]];
const hex = (c) => `#${c.map((v) => v.toString(16).padStart(2, '0')).join('')}`;
const TICKS_PER_SECOND = 100;

// A helper process answering one line per request.
class LineChild {
  constructor(child, what) {
    Object.assign(this, { child, what, queue: [], waiters: [] });
    createInterface({ input: child.stdout }).on('line', (line) => {
      const waiter = this.waiters.shift();
      if (waiter) waiter(line);
      else this.queue.push(line);
    });
  }

  next(ms = 15000) {
    if (this.queue.length) return Promise.resolve(this.queue.shift());
    return bounded(new Promise((done) => this.waiters.push(done)), ms, this.what);
  }

  send(line) {
    this.child.stdin.write(`${line}\n`);
  }

  stop() {
    this.child.kill('SIGTERM');
  }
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

// The program of one copy and its WebKit helper processes.
function copyProcesses(home) {
  const all = processes();
  const program = all.find((p) => {
    if (p.exe !== PROGRAM) return false;
    try {
      return readFileSync(`/proc/${p.pid}/environ`, 'utf8').includes(`HOME=${home}\0`);
    } catch {
      return false;
    }
  });
  if (!program) throw new Error(`no program process for ${home}`);
  const child = (suffix) => all.find((p) => p.ppid === program.pid && p.exe.endsWith(suffix))?.pid;
  return { program: program.pid, web: child('WebKitWebProcess'), network: child('WebKitNetworkProcess') };
}

function cpuTicks(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return NaN;
  }
}

function rssMiB(pid) {
  try {
    const kib = Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]);
    return Math.round(kib / 102.4) / 10;
  } catch {
    return NaN;
  }
}

// CPU of each named process over a stretch of time, in % of one core.
function cpuMeter(pids) {
  const start = { at: performance.now(), ticks: Object.fromEntries(Object.entries(pids).map(([k, p]) => [k, cpuTicks(p)])) };
  return () => {
    const seconds = (performance.now() - start.at) / 1000;
    return Object.fromEntries(Object.entries(pids).map(([k, p]) => [
      k, Math.round(((cpuTicks(p) - start.ticks[k]) / TICKS_PER_SECOND / seconds) * 1000) / 10,
    ]));
  };
}

// CPU of a process's threads over a stretch of time, in % of one core.
function threadMeter(pid) {
  const read = () => {
    const byName = {};
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
        const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const name = Number(task) === pid ? `${comm} (main)` : `${comm} ${task}`;
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        byName[name] = (byName[name] || 0) + Number(fields[11]) + Number(fields[12]);
      } catch {}
    }
    return byName;
  };
  const start = { at: performance.now(), ticks: read() };
  return () => {
    const seconds = (performance.now() - start.at) / 1000;
    return Object.entries(read())
      .map(([name, ticks]) => [name, Math.round(((ticks - (start.ticks[name] || 0)) / TICKS_PER_SECOND / seconds) * 1000) / 10])
      .filter(([, cpu]) => cpu > 0).sort((a, b) => b[1] - a[1]);
  };
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const summary = (values) => (values.length
  ? { median: Math.round(quantile(values, 0.5) * 10) / 10, p90: Math.round(quantile(values, 0.9) * 10) / 10, n: values.length }
  : { n: 0 });

// Page hooks: every latest_frame call through the page's message channel, and
// every picture set on the image, with its decode.
function installHooks(viewer) {
  return viewer.driver.executeScript(() => {
    const now = () => performance.timeOrigin + performance.now();
    const bench = { calls: [], sets: [] };
    window.__bench = bench;
    const channel = window.webkit.messageHandlers.lm_ipc;
    const post = channel.postMessage;
    channel.postMessage = function (message) {
      const reply = post.call(channel, message);
      if (message.cmd === 'latest_frame') {
        const call = { t0: now() };
        reply.then((text) => {
          call.t1 = now();
          call.picture = !text.includes('"value":null');
          bench.calls.push(call);
        });
      }
      return reply;
    };
    const screen = document.getElementById('screen');
    bench.observer = new MutationObserver(() => {
      const set = { at: now(), length: screen.src.length };
      bench.sets.push(set);
      screen.decode().then(() => { set.decoded = now(); }, () => {});
    });
    bench.observer.observe(screen, { attributes: true, attributeFilter: ['src'] });
    bench.remove = () => {
      delete channel.postMessage;
      bench.observer.disconnect();
    };
  });
}

function takeHooks(viewer) {
  return viewer.driver.executeScript(() => {
    const { calls, sets } = window.__bench;
    window.__bench.remove();
    delete window.__bench;
    return { calls, sets };
  });
}

// Where the host's point lands in the controller's window.
async function viewerPoint(viewer, x) {
  const { x: left, y: top } = await viewer.driver.manage().window().getRect();
  const rect = await viewer.driver.executeScript(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  return {
    x: Math.round(left + rect.left + (HOST_POINT.x / x.width) * rect.width),
    y: Math.round(top + rect.top + (HOST_POINT.y / x.height) * rect.height),
  };
}

function setRoot(x, colour) {
  spawnSync('xsetroot', ['-solid', hex(colour)], { env: { ...process.env, DISPLAY: x.display } });
}

async function changes(x, probe, view) {
  const samples = [];
  for (let i = 0; i < CHANGES; i++) {
    const colour = COLOURS[i % COLOURS.length];
    probe.send(`watch ${HOST_POINT.x} ${HOST_POINT.y} ${view.x} ${view.y} ${colour.join(' ')} 10000`);
    if ((await probe.next()) !== 'armed') throw new Error('probe not armed');
    setRoot(x, colour);
    const [host, shown] = (await probe.next(15000)).split(' ').map(Number);
    if (host < 0 || shown < 0) throw new Error(`colour ${hex(colour)} never reached the controller's window`);
    samples.push({ changed: host / 1000, shown: shown / 1000 });
    await sleep(100 + Math.random() * 100);
  }
  return samples;
}

const jpegLength = (dataUrlLength) => {
  const base64 = dataUrlLength - 'data:image/jpeg;base64,'.length;
  return (base64 / 4) * 3;  // the last group's padding is resolved below
};

function breakdown(samples, grabs, frames, { calls, sets }) {
  const parts = { tick_wait: [], grab: [], encode_to_relay: [], poll_wait: [], round_trip: [], parse_set: [], decode: [], set_to_screen: [], sum: [] };
  let left = 0;
  for (const s of samples) {
    const overlap = grabs.some((g) => g.start < s.changed && g.end > s.changed);
    const grab = grabs.find((g) => g.start >= s.changed);
    const frameAt = grab && frames.findIndex((f) => f.at >= grab.end);
    if (overlap || !grab || frameAt < 0) { left++; continue; }
    const frame = frames[frameAt];
    // The first picture set after the frame came that is this frame or a newer one.
    const set = sets.find((e) => e.at > frame.at && frames.slice(frameAt).some((f) => f.at < e.at
      && Math.abs(jpegLength(e.length) - (f.length - 28)) <= 2));
    const call = set && [...calls].reverse().find((c) => c.picture && c.t1 <= set.at);
    if (!set || !call || s.shown < set.at) { left++; continue; }
    const part = {
      tick_wait: grab.start - s.changed,
      grab: grab.end - grab.start,
      encode_to_relay: frame.at - grab.end,
      poll_wait: Math.max(0, call.t0 - frame.at),
      round_trip: call.t1 - Math.max(call.t0, frame.at),
      parse_set: set.at - call.t1,
      set_to_screen: s.shown - set.at,
    };
    for (const [k, v] of Object.entries(part)) parts[k].push(v);
    if (set.decoded) parts.decode.push(set.decoded - set.at);
    parts.sum.push(Object.values(part).reduce((a, b) => a + b, 0));
  }
  return { parts: Object.fromEntries(Object.entries(parts).map(([k, v]) => [k, summary(v)])), left_out: left };
}

function readGrabs(file) {
  try {
    return readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((line) => {
      const [start, end] = line.split(' ').map(Number);
      return { start: start / 1000, end: end / 1000 };
    });
  } catch {
    return [];
  }
}

async function session(label, env) {
  const scratch = mkdtempSync(join(tmpdir(), 'lumora-bench-'));
  const grabLog = join(scratch, 'grabs');
  const x = await XServer.start({ width: 2600, height: 1100 });
  const tap = spawn(process.execPath, [join(HERE, 'frame_tap.mjs'), String(LAN_PORT)], { stdio: ['ignore', 'pipe', 'inherit'] });
  const frames = [];
  const tapPort = new Promise((done) => {
    createInterface({ input: tap.stdout }).on('line', (line) => {
      const [word, a, b] = line.split(' ');
      if (word === 'port') done(Number(a));
      else frames.push({ at: Number(a), length: Number(b) });
    });
  });
  const probe = new LineChild(spawn(join(HELPERS, 'screen_probe'), [], {
    env: { ...process.env, DISPLAY: x.display }, stdio: ['pipe', 'pipe', 'inherit'],
  }), 'screen_probe');
  let host;
  let viewer;
  try {
    [host, viewer] = await Promise.all([
      Program.start(x, 'bench-host', { env: { ...env, LD_PRELOAD: join(HELPERS, 'libgrab_clock.so'), LM_BENCH_GRAB_LOG: grabLog } }),
      Program.start(x, 'bench-viewer', { env }),
    ]);
    await viewer.driver.manage().window().setRect({ x: 1300, y: 0 });
    const hostPids = copyProcesses(host.home);
    const viewerPids = copyProcesses(viewer.home);
    const idle = { host: memoryOf(hostPids), viewer: memoryOf(viewerPids) };

    setRoot(x, [40, 40, 40]);
    await connectViewer(viewer, await startLanShare(host), 'fast', `127.0.0.1:${await tapPort}`);
    await sleep(1000);
    const view = await viewerPoint(viewer, x);
    const pids = {
      host_program: hostPids.program, host_web: hostPids.web,
      viewer_program: viewerPids.program, viewer_web: viewerPids.web, xvfb: x.child.pid,
    };

    await installHooks(viewer);
    const latencyCpu = cpuMeter(pids);
    const samples = await changes(x, probe, view);
    const cpuDuringProbe = latencyCpu();
    const hooks = await takeHooks(viewer);
    const { parts, left_out: leftOut } = breakdown(samples, readGrabs(grabLog), frames, hooks);
    const totals = summary(samples.map((s) => s.shown - s.changed));

    // A fast session whose screen keeps changing, with no probe and no hooks.
    const busyCpu = cpuMeter(pids);
    for (let i = 0, end = Date.now() + SECONDS * 1000; Date.now() < end; i++) {
      setRoot(x, COLOURS[i % COLOURS.length]);
      await sleep(250);
    }
    const cpuBusy = busyCpu();
    const metricsBusy = (await viewer.state('metrics')).text;

    // A static screen. The controller's window leaves the host's screen, or
    // its own rate line would change the host's picture every second.
    await viewer.driver.manage().window().setRect({ x: x.width + 100, y: 0 });
    await sleep(2000);
    const staticCpu = cpuMeter(pids);
    const hostThreads = threadMeter(hostPids.program);
    await sleep(SECONDS * 1000);
    const cpuStatic = staticCpu();
    const cpuHostThreads = hostThreads();
    const metricsStatic = (await viewer.state('metrics')).text;
    await viewer.driver.manage().window().setRect({ x: 1300, y: 0 });
    const during = { host: memoryOf(hostPids), viewer: memoryOf(viewerPids) };

    console.log(`\n== ${label} (load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')})`);
    console.log(`host change -> painted in the controller's window, ms: ${JSON.stringify(totals)}`);
    console.log(`breakdown, ms (median, p90; ${leftOut} of ${samples.length} samples left out):`);
    for (const [k, v] of Object.entries(parts)) console.log(`  ${k.padEnd(16)} ${JSON.stringify(v)}`);
    console.log(`CPU % of a core while the probe runs: ${JSON.stringify(cpuDuringProbe)}`);
    console.log(`CPU % of a core, screen changing every 250 ms, ${SECONDS} s: ${JSON.stringify(cpuBusy)}`);
    console.log(`  viewer metrics: ${metricsBusy}`);
    console.log(`CPU % of a core, static screen (controller's window off it), ${SECONDS} s: ${JSON.stringify(cpuStatic)}`);
    console.log(`  viewer metrics: ${metricsStatic}`);
    console.log(`  host program by thread: ${JSON.stringify(cpuHostThreads)}`);
    console.log(`resident MiB before the session: ${JSON.stringify(idle)}`);
    console.log(`resident MiB in the session: ${JSON.stringify(during)}`);

    if (MINUTES > 0) await longSession(x, viewerPids);
  } finally {
    probe.stop();
    tap.kill('SIGTERM');
    await Promise.all([host?.stop(), viewer?.stop()]);
    await x.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
}

function memoryOf(pids) {
  return Object.fromEntries(Object.entries(pids).map(([k, p]) => [k, rssMiB(p)]));
}

// Frames for MINUTES minutes, the screen changing every second; the viewer's
// web process sampled every 30 s.
async function longSession(x, viewerPids) {
  const started = Date.now();
  const samples = [];
  let next = 0;
  for (let i = 0; Date.now() - started < MINUTES * 60000; i++) {
    if (Date.now() - started >= next) {
      samples.push({ minute: Math.round((Date.now() - started) / 6000) / 10, ...memoryOf(viewerPids) });
      next += 30000;
    }
    setRoot(x, COLOURS[i % COLOURS.length]);
    await sleep(1000);
  }
  samples.push({ minute: MINUTES, ...memoryOf(viewerPids) });
  console.log(`viewer resident MiB over ${MINUTES} minutes:`);
  for (const s of samples) console.log(`  ${JSON.stringify(s)}`);
  const at = (m) => samples.reduce((best, s) => (Math.abs(s.minute - m) < Math.abs(best.minute - m) ? s : best));
  if (MINUTES >= 2) {
    const from = at(2).web;
    const to = at(MINUTES).web;
    console.log(`viewer web process: minute 2 ${from} MiB, minute ${MINUTES} ${to} MiB, ${((to / from - 1) * 100).toFixed(1)} %`);
  }
}

if (COMPARE) await session('WebKit\'s own compositing choice', { LM_BENCH_KEEP_COMPOSITING: '1' });
await session('as the program paints', {});
