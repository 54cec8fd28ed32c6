// The controls and the commands behind them: key, share, connect, disconnect.
import assert from 'node:assert/strict';
import { pageTest } from '../support/fixture.mjs';

const HOST_INFO = { id: '123 456 789', code: 'XJ2QK9', address: '192.168.0.7:47799', internet: false };
const SHORT_KEY_REFUSAL = 'Informe a chave de ativacao do kestro Internet.';

// ---- relay access key ----

pageTest('a saved key empties the field and says where it was saved', async (ui) => {
  await ui.$('internet-key').fill('  abcdefghijklmnopqrstuvwxyz012345 ');
  await ui.$('internet-save').click();
  await ui.waitForText('internet-key-status', 'Chave salva neste usuário do Windows.');
  assert.deepEqual(await ui.calls('save_internet_key'), [{ key: '  abcdefghijklmnopqrstuvwxyz012345 ' }]);
  assert.equal(await ui.$('internet-key').inputValue(), '');
  assert.deepEqual(await ui.classes('internet-key-status'), ['status']);
});

pageTest('a refused key shows the refusal in red and keeps the field as typed', async (ui) => {
  await ui.setAnswer('save_internet_key', { error: SHORT_KEY_REFUSAL });
  await ui.$('internet-key').fill('a'.repeat(20));
  await ui.$('internet-save').click();
  await ui.waitForText('internet-key-status', SHORT_KEY_REFUSAL);
  assert.ok((await ui.classes('internet-key-status')).includes('error'));
  assert.equal(await ui.$('internet-key').inputValue(), 'a'.repeat(20));
  // The next status written there is plain again.
  await ui.setAnswer('save_internet_key', { value: null });
  await ui.$('internet-save').click();
  await ui.waitForText('internet-key-status', 'Chave salva neste usuário do Windows.');
  assert.deepEqual(await ui.classes('internet-key-status'), ['status']);
});

pageTest('"Mostrar chave salva" shows the key, then hides and clears it, with one command', async (ui) => {
  const key = 'Kx_9-'.repeat(8);
  await ui.setAnswer('show_internet_key', { value: key });
  await ui.$('internet-show').click();
  await ui.waitFor(() => document.getElementById('internet-key').type === 'text');
  assert.equal(await ui.$('internet-key').inputValue(), key);
  assert.deepEqual(await ui.page.evaluate(() => {
    const field = document.getElementById('internet-key');
    return [document.activeElement === field, field.selectionStart, field.selectionEnd];
  }), [true, 0, key.length]);
  await ui.$('internet-show').click();
  await ui.waitFor(() => document.getElementById('internet-key').type === 'password');
  assert.equal(await ui.$('internet-key').inputValue(), '');
  assert.equal((await ui.calls('show_internet_key')).length, 1);
});

pageTest('with no saved key "Mostrar chave salva" says so and keeps the field masked', async (ui) => {
  await ui.$('internet-show').click();
  await ui.waitForText('internet-key-status', 'Nenhuma chave salva.');
  assert.equal(await ui.$('internet-key').getAttribute('type'), 'password');
});

pageTest('a refused show is shown in red', async (ui) => {
  await ui.setAnswer('show_internet_key', { error: 'poisoned lock: another task failed inside' });
  await ui.$('internet-show').click();
  await ui.waitForText('internet-key-status', 'poisoned lock: another task failed inside');
  assert.ok((await ui.classes('internet-key-status')).includes('error'));
});

// ---- sharing ----

for (const [mode, internet] of [['internet', true], ['lan', false]]) {
  pageTest(`sharing in ${mode} mode sends the consent and the mode, then shows the card`, async (ui) => {
    await ui.$('connection-mode').selectOption(mode);
    await ui.$('consent').check();
    await ui.setAnswer('start_host', { value: { ...HOST_INFO, internet } });
    await ui.$('host-start').click();
    await ui.waitFor(() => !document.getElementById('credentials').hidden);
    assert.deepEqual(await ui.calls('start_host'), [{ consent: true, internet }]);
    assert.deepEqual(await Promise.all(['host-address', 'host-id', 'host-code'].map((id) => ui.text(id))),
      [HOST_INFO.address, HOST_INFO.id, HOST_INFO.code]);
    assert.deepEqual(await Promise.all(['host-start', 'host-stop'].map((id) => ui.isHidden(id))), [true, false]);
  });
}

pageTest('sharing refused: red text, no card, the button is disabled only while the call runs', async (ui) => {
  const refusal = 'Autorize o compartilhamento de tela e controle antes de iniciar.';
  await ui.setAnswer('start_host', { hold: true });
  await ui.$('host-start').click();
  await ui.waitForHeld('start_host');
  assert.equal(await ui.$('host-start').isDisabled(), true);
  await ui.release('start_host', { error: refusal });
  await ui.waitForText('host-status', refusal);
  assert.ok((await ui.classes('host-status')).includes('error'));
  assert.equal(await ui.$('host-start').isDisabled(), false);
  assert.equal(await ui.isHidden('credentials'), true);
  assert.deepEqual(await ui.calls('start_host'), [{ consent: false, internet: true }]);
});

pageTest('stopping the share revokes the card and unchecks the consent', async (ui) => {
  await ui.$('consent').check();
  await ui.setAnswer('start_host', { value: HOST_INFO });
  await ui.$('host-start').click();
  await ui.waitFor(() => !document.getElementById('host-stop').hidden);
  await ui.$('host-stop').click();
  await ui.waitForText('host-status', 'Compartilhamento encerrado. O código anterior foi revogado.');
  assert.deepEqual(await ui.props({
    credentials: 'credentials.hidden', code: 'host-code.textContent', stop: 'host-stop.hidden',
    start: 'host-start.hidden', consent: 'consent.checked',
  }), { credentials: true, code: '', stop: true, start: false, consent: false });
  assert.deepEqual(await ui.calls('stop_host'), [{}]);
});

pageTest('a refused stop leaves the card as it was', async (ui) => {
  await ui.setSnapshot({ host_info: HOST_INFO });
  await ui.waitFor(() => !document.getElementById('host-stop').hidden);
  await ui.setSnapshot({});
  await ui.setAnswer('stop_host', { error: 'poisoned lock: another task failed inside' });
  await ui.$('host-stop').click();
  await ui.waitForCalls('stop_host', 1);
  await ui.nextPolls();
  assert.deepEqual(await ui.props({
    credentials: 'credentials.hidden', code: 'host-code.textContent', status: 'host-status.textContent',
  }), { credentials: false, code: HOST_INFO.code, status: '' });
});

pageTest('a click on a credential selects the whole value', async (ui) => {
  await ui.setSnapshot({ host_info: HOST_INFO });
  await ui.waitFor(() => !document.getElementById('credentials').hidden);
  for (const [id, value] of [['host-id', HOST_INFO.id], ['host-code', HOST_INFO.code], ['host-address', HOST_INFO.address]]) {
    await ui.$(id).click();
    assert.equal(await ui.page.evaluate(() => window.getSelection().toString()), value, id);
  }
});

// ---- connecting ----

pageTest('the connect form sends what was typed: address and code trimmed, code not upper-cased', async (ui, t) => {
  const cases = [
    ['LAN, fast', { mode: 'lan', quality: 'fast', address: ' 192.168.0.20:47799 ', id: ' 123 456 789', code: 'xj2qk9 ' },
      { address: '192.168.0.20:47799', id: ' 123 456 789', code: 'xj2qk9', quality: 'fast', internet: false }],
    ['Internet, balanced, address ignored but sent', { mode: 'internet', quality: 'balanced', id: '123456789', code: ' Ab-Cd' },
      { address: '192.168.0.20:47799', id: '123456789', code: 'Ab-Cd', quality: 'balanced', internet: true }],
  ];
  for (const [name, input, sent] of cases) {
    await t.test(name, async () => {
      await ui.$('connection-mode').selectOption(input.mode);
      await ui.$('quality').selectOption(input.quality);
      const before = (await ui.calls('connect_remote')).length;
      await ui.submitConnect(input);
      await ui.waitForCalls('connect_remote', before + 1);
      assert.deepEqual((await ui.calls('connect_remote')).at(-1), sent);
    });
  }
  // The field shows the code in upper case while it holds what was typed.
  assert.equal(await ui.$('access-code').inputValue(), ' Ab-Cd');
  assert.equal(await ui.$('access-code').evaluate((node) => getComputedStyle(node).textTransform), 'uppercase');
});

pageTest('the access code field takes at most 6 characters', async (ui) => {
  await ui.$('access-code').focus();
  await ui.page.keyboard.type('ABCDEFGH');
  assert.equal(await ui.$('access-code').inputValue(), 'ABCDEF');
});

const UNSENDABLE = [
  ['LAN with an empty address', 'lan', { address: '' }, 'address'],
  ['an empty ID', 'internet', { id: '' }, 'device-id'],
  ['an empty code', 'lan', { address: '10.0.0.2:47799', code: '' }, 'access-code'],
];

pageTest('the browser sends nothing while a required field is empty', async (ui, t) => {
  for (const [name, mode, fields, invalid] of UNSENDABLE) {
    await t.test(name, async () => {
      await ui.$('connection-mode').selectOption(mode);
      await ui.submitConnect(fields);
      assert.equal(await ui.page.evaluate(() => document.querySelector('#connect-form :invalid')?.id), invalid);
    });
  }
  await ui.nextPolls();
  assert.deepEqual(await ui.calls('connect_remote'), []);
  assert.equal(await ui.text('viewer-status'), '');
});

pageTest('connecting shows "Conectando..." and hides the earlier image', async (ui) => {
  await ui.connectViewer({ message: '' });
  await ui.setAnswer('connect_remote', { hold: true });
  await ui.submitConnect();
  await ui.waitForText('viewer-status', 'Conectando...');
  assert.deepEqual(await ui.props({ screen: 'screen.hidden', src: 'screen.src', placeholder: 'placeholder.hidden' }),
    { screen: true, src: '', placeholder: false });
  await ui.release('connect_remote', { value: null });
});

pageTest('a refused connect is shown in red', async (ui) => {
  const refusal = 'Configure a chave de ativacao do kestro Internet.';
  await ui.setAnswer('connect_remote', { error: refusal });
  await ui.submitConnect();
  await ui.waitForText('viewer-status', refusal);
  assert.ok((await ui.classes('viewer-status')).includes('error'));
});

pageTest('"Desconectar" waits for the program, then hides the image and says so', async (ui) => {
  await ui.connectViewer({ message: '' });
  await ui.setSnapshot({});
  await ui.setAnswer('disconnect_remote', { hold: true });
  await ui.$('disconnect').click();
  await ui.waitForHeld('disconnect_remote');
  assert.equal(await ui.text('viewer-status'), '');
  await ui.release('disconnect_remote', { value: null });
  await ui.waitForText('viewer-status', 'Desconectado.');
  assert.deepEqual(await ui.props({ screen: 'screen.hidden', src: 'screen.src', placeholder: 'placeholder.hidden' }),
    { screen: true, src: '', placeholder: false });
  assert.deepEqual(await ui.calls('connect_remote'), [], 'the button does not submit the form');
});

pageTest('a refused disconnect leaves the status as it was', async (ui) => {
  await ui.setAnswer('disconnect_remote', { error: 'poisoned lock: another task failed inside' });
  await ui.$('disconnect').click();
  await ui.waitForCalls('disconnect_remote', 1);
  await ui.nextPolls();
  assert.equal(await ui.text('viewer-status'), '');
});

pageTest('the page calls only the program\'s commands', async (ui) => {
  await ui.$('internet-save').click();
  await ui.$('internet-show').click();
  await ui.$('host-start').click();
  await ui.$('disconnect').click();
  await ui.submitConnect();
  await ui.waitForCalls('connect_remote', 1);
  const known = new Set(['snapshot', 'latest_frame', 'remote_input', 'stop_host', 'disconnect_remote',
    'connect_remote', 'start_host', 'show_internet_key', 'save_internet_key']);
  const unknown = (await ui.commandNames()).filter((name) => !known.has(name));
  assert.deepEqual(unknown, []);
});
