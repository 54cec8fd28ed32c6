// What a person does in the window before any remote session: the start
// state, the relay access key, and the refusals of the form and the program.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Program, removeHome, XServer } from './support/program.mjs';

const KEY = 'lumora-test-key_0123456789abcdefABCDEF';
let x;
let ui;

before(async () => {
  x = await XServer.start();
  ui = await Program.start(x, 'controls', { keepHome: true });
});

after(async () => {
  await ui?.stop();
  if (ui) removeHome(ui.home);
  await x?.stop();
});

const isError = (state) => state.classes.includes('error');

test('starts with no share in Internet mode, the key block shown and the version pill', async () => {
  await ui.waitFor('version', (s) => s.text === 'Kestro 0.4.0', 'pill "Kestro 0.4.0"');
  assert.equal((await ui.state('connection-mode')).value, 'internet');
  assert.equal((await ui.state('internet-settings')).hidden, false);
  const address = await ui.state('lan-address');
  assert.equal(address.hidden, true);
  assert.equal((await ui.state('address')).required, false);
  for (const id of ['credentials', 'host-stop', 'screen']) assert.equal((await ui.state(id)).hidden, true, id);
  for (const id of ['host-start', 'placeholder']) assert.equal((await ui.state(id)).hidden, false, id);
  assert.equal(await ui.driver.getTitle(), 'Lumora');
  await ui.screenshot('window-start');
});

test('a short key is refused in red and stays in the field as typed', async () => {
  await ui.type('internet-key', 'abcdefghijklmnopqrst');
  await ui.click('internet-save');
  const status = await ui.waitFor('internet-key-status', isError, 'key refusal');
  assert.equal(status.text, 'Informe a chave de ativacao do kestro Internet.');
  assert.equal((await ui.state('internet-key')).value, 'abcdefghijklmnopqrst');
  await ui.screenshot('window-key-refused');
});

test('the program refuses in red: a share without consent, a connection without a key or a port', async () => {
  await ui.click('host-start');
  const host = await ui.waitFor('host-status', isError, 'start_host refusal');
  assert.equal(host.text, 'Autorize o compartilhamento de tela e controle antes de iniciar.');

  await ui.type('device-id', '123456789');
  await ui.type('access-code', 'XJ2QK9');
  await ui.click('connect');
  const internet = await ui.waitFor('viewer-status', isError, 'connect_remote refusal without a key');
  assert.equal(internet.text, 'Configure a chave de ativacao do kestro Internet.');

  await ui.setMode('lan');
  await ui.type('address', 'sem-porta');
  await ui.click('connect');
  const lan = await ui.waitFor('viewer-status', (s) => isError(s) && s.text !== internet.text, 'LAN address refusal');
  assert.equal(lan.text, 'Informe IP:porta, por exemplo 192.168.0.20:47799');
  await ui.screenshot('window-refusals');
});

test('an empty required field keeps the browser from sending the form', async () => {
  await ui.setMode('lan');
  const before = (await ui.state('viewer-status')).text;
  for (const id of ['address', 'device-id', 'access-code']) {
    await ui.type('address', '127.0.0.1:9');
    await ui.type('device-id', '123456789');
    await ui.type('access-code', 'XJ2QK9');
    await ui.byId(id).clear();
    await ui.click('connect');
    const missing = await ui.driver.executeScript((field) => document.getElementById(field).validity.valueMissing, id);
    assert.equal(missing, true, id);
  }
  // Nothing was sent: a submitted form would have shown "Conectando..." first.
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal((await ui.state('viewer-status')).text, before);
  await ui.setMode('internet');
});

test('a valid key is saved, shown and hidden again, and is back after a restart', async () => {
  await ui.type('internet-key', `  ${KEY} `);
  await ui.click('internet-save');
  const saved = await ui.waitFor('internet-key-status', (s) => s.text === 'Chave salva neste usuário do Windows.');
  assert.equal(isError(saved), false);
  assert.equal((await ui.state('internet-key')).value, '');

  await ui.click('internet-show');
  const shown = await ui.waitFor('internet-key', (s) => s.type === 'text', 'key shown');
  assert.equal(shown.value, KEY);
  await ui.screenshot('window-key-shown');
  await ui.click('internet-show');
  const hidden = await ui.waitFor('internet-key', (s) => s.type === 'password', 'key hidden');
  assert.equal(hidden.value, '');

  // The same PC started again loads the key the first run saved.
  await ui.stop();
  ui = await Program.start(x, 'controls', { home: ui.home, keepHome: true });
  await ui.click('internet-show');
  assert.equal((await ui.waitFor('internet-key', (s) => s.type === 'text', 'key after restart')).value, KEY);
});

test('the bridge answers bare texts, and the window neither leaves its page nor opens another', async () => {
  const outcome = (command, args, bytes) => ui.driver.executeAsyncScript((name, value, raw, done) => {
    window.__lm_ipc.invoke(name, raw ? new Uint8Array(value) : value)
      .then((answer) => done({ ok: true, answer }), (error) => done({ ok: false, type: typeof error, error }));
  }, command, args, bytes);
  assert.deepEqual(await outcome('Snapshot', {}, false), { ok: false, type: 'string', error: 'Command Snapshot not found' });
  assert.deepEqual(await outcome('save_internet_key', [1, 2, 3], true), {
    ok: false, type: 'string',
    error: 'command save_internet_key expected a value for key key but the IPC call used a bytes payload',
  });
  assert.deepEqual(await outcome('save_internet_key', { key: 7 }, false).then((r) => [r.ok, r.type]), [false, 'string']);
  assert.equal((await outcome('snapshot', undefined, false)).answer.version, '0.4.0');

  const page = await ui.driver.getCurrentUrl();
  await ui.driver.executeScript(() => { window.location.href = 'file:///etc/hostname'; });
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(await ui.driver.getCurrentUrl(), page);
  const opened = await ui.driver.executeScript(() => window.open('lumora://localhost/index.html') === null);
  assert.equal(opened, true);
  assert.equal((await ui.driver.getAllWindowHandles()).length, 1);
});
