// Two copies of the program on one X display, as two PCs would be: the first
// shares its screen on the local network, the second connects with the ID and
// code read from the first's window, sees the screen and drives its pointer
// and keyboard.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { Program, WAIT_MS, XServer } from './support/program.mjs';
import { listening, waitUntil } from './support/net.mjs';
import { connectViewer, LAN_PORT, startLanShare } from './support/session.mjs';

const FINGERPRINT = /^([0-9a-f]{2}:){9}[0-9a-f]{2}$/;
// Empty desktop below the two windows, where an X client records what the
// host's injected input does.
const TARGET = { x: 100, y: 850, width: 1000, height: 200 };

let x;
let host;
let viewer;
let recorder;
let recorded = '';

before(async () => {
  x = await XServer.start({ width: 2600, height: 1100 });
  [host, viewer] = await Promise.all([Program.start(x, 'host'), Program.start(x, 'viewer')]);
  await viewer.driver.manage().window().setRect({ x: 1300, y: 0 });
  recorder = spawn('xev', ['-geometry', `${TARGET.width}x${TARGET.height}+${TARGET.x}+${TARGET.y}`, '-name', 'lumora-target',
    '-event', 'keyboard', '-event', 'button'], { env: { ...process.env, DISPLAY: x.display }, stdio: ['ignore', 'pipe', 'ignore'] });
  recorder.stdout.on('data', (chunk) => { recorded += chunk; });
  await waitUntil(() => x.run('xdotool', ['search', '--name', 'lumora-target']).trim() !== '', WAIT_MS, 'the recorder window')
    .catch(() => {});
});

after(async () => {
  recorder?.kill();
  await Promise.all([host?.stop(), viewer?.stop()]);
  await x?.stop();
});

// Where on the viewer's picture of the host screen a host screen point is,
// as an offset from the picture's centre (WebDriver's pointer origin).
async function offsetOnPicture(point) {
  const rect = await viewer.byId('screen').getRect();
  return {
    x: Math.round((point.x / x.width) * rect.width - rect.width / 2),
    y: Math.round((point.y / x.height) * rect.height - rect.height / 2),
  };
}

// The key names xev printed since `from`.
function keysSince(from) {
  return [...recorded.slice(from).matchAll(/(KeyPress|KeyRelease) event[\s\S]*?keysym 0x[0-9a-f]+, ([^)]+)\)/g)]
    .map(([, kind, name]) => `${kind === 'KeyPress' ? '+' : '-'}${name}`);
}

function buttonsSince(from) {
  return [...recorded.slice(from).matchAll(/(ButtonPress|ButtonRelease) event[\s\S]*?button (\d+)/g)]
    .map(([, kind, button]) => `${kind === 'ButtonPress' ? '+' : '-'}${button}`);
}

test('a LAN session between two copies: picture, metrics, fingerprints, pointer, keys, wheel, and a clean end', async () => {
  const credentials = await startLanShare(host);
  await connectViewer(viewer, credentials);
  const source = await viewer.driver.executeScript(() => document.getElementById('screen').src);
  assert.match(source, /^data:image\/(jpeg|bmp);base64,/);
  assert.equal((await viewer.state('placeholder')).hidden, true);
  await viewer.waitFor('metrics', (s) => /^Recebidos: \d+\.\d fps · \d+\.\d\d Mbit\/s$/.test(s.text), 'the metrics line');

  // Each side shows the other's key: two different keys, both in the shown form.
  const hostSees = (await host.waitFor('host-fingerprint', (s) => s.text.startsWith('Par: '))).text.slice(5);
  const viewerSees = (await viewer.waitFor('viewer-fingerprint', (s) => s.text.startsWith('Hospedeiro: '))).text.slice(12);
  assert.match(hostSees, FINGERPRINT);
  assert.match(viewerSees, FINGERPRINT);
  assert.notEqual(hostSees, viewerSees);
  const hostStatus = await host.waitFor('host-status', (s) => s.classes.includes('active'), 'host connected');
  assert.match(hostStatus.text, /^TELA COMPARTILHADA/);
  await viewer.screenshot('window-session-viewer');
  await host.screenshot('window-session-host');

  // A click on the picture lands on the host's X pointer, on the recorder.
  const point = { x: TARGET.x + 500, y: TARGET.y + 100 };
  const clickMark = recorded.length;
  const image = await viewer.byId('screen');
  await viewer.driver.actions().move({ origin: image, ...(await offsetOnPicture(point)) }).click().perform();
  await waitUntil(() => {
    const at = x.pointer();
    return Math.abs(at.x - point.x) <= 4 && Math.abs(at.y - point.y) <= 4;
  }, WAIT_MS, `the host pointer reaching ${JSON.stringify(point)}`);
  await waitUntil(() => buttonsSince(clickMark).join(' ') === '+1 -1', WAIT_MS, 'one left click on the host');

  // Keys of the table reach the host as its own keys.
  const keys = [
    ['a', 'a'], ['Z', 'z'], ['7', '7'], [';', 'semicolon'], ['/', 'slash'], ['`', 'grave'],
    [Key.ENTER, 'Return'], [Key.TAB, 'Tab'], [Key.BACK_SPACE, 'BackSpace'], [Key.SPACE, 'space'],
    [Key.ARROW_LEFT, 'Left'], [Key.HOME, 'Home'], [Key.DELETE, 'Delete'], [Key.F5, 'F5'], [Key.F12, 'F12'],
    [Key.SHIFT, 'Shift_L'], [Key.CONTROL, 'Control_L'], [Key.ALT, 'Alt_L'],
  ];
  for (const [key, keysym] of keys) {
    const mark = recorded.length;
    await viewer.driver.actions().keyDown(key).keyUp(key).perform();
    await waitUntil(() => keysSince(mark).join(' ') === `+${keysym} -${keysym}`, 5000, `key ${keysym} on the host`)
      .catch((error) => { throw new Error(`${error.message}; saw ${keysSince(mark).join(' ')}`); });
  }
  // A key with no table entry sends nothing.
  const numpadMark = recorded.length;
  await viewer.driver.actions().keyDown(Key.NUMPAD1).keyUp(Key.NUMPAD1).keyDown('q').keyUp('q').perform();
  await waitUntil(() => keysSince(numpadMark).length >= 2, 5000, 'the key after the numpad key');
  assert.deepEqual(keysSince(numpadMark), ['+q', '-q']);

  // One wheel step away from the user is one notch up on the host.
  const wheelMark = recorded.length;
  await viewer.driver.actions().scroll(0, 0, 0, -40, image).perform();
  await waitUntil(() => buttonsSince(wheelMark).join(' ') === '+4 -4', WAIT_MS, 'one wheel notch up on the host');

  // "Desconectar" ends the viewer's side; the host sees the session end.
  await viewer.click('disconnect');
  await viewer.waitFor('viewer-status', (s) => s.text === 'Desconectado.');
  assert.equal((await viewer.state('screen')).hidden, true);
  assert.equal((await viewer.state('placeholder')).hidden, false);
  await host.waitFor('host-status', (s) => !s.classes.includes('active'), 'host no longer connected');
  await viewer.screenshot('window-session-disconnected');

  // "Parar compartilhamento" ends the share and closes the LAN relay.
  await host.click('host-stop');
  await host.waitFor('host-status', (s) => s.text === 'Compartilhamento encerrado. O código anterior foi revogado.');
  await waitUntil(async () => !(await listening(LAN_PORT)), 10000, 'the LAN relay closing');
  await host.screenshot('window-session-share-stopped');
  // Both programs still answer.
  await viewer.waitFor('version', (s) => s.text === 'Kestro 0.4.0');
  await host.waitFor('version', (s) => s.text === 'Kestro 0.4.0');
});
