// The polling loop: what each snapshot and frame changes, the generation check,
// the mode taken once from a running share, and the status rules.
import assert from 'node:assert/strict';
import { pageTest } from '../support/fixture.mjs';
import { FRAME, snapshotOf } from '../support/page-harness.mjs';

const HOST_INFO = { id: '987 654 321', code: 'QW3RT7', address: 'Internet · servidor AWS', internet: true };
const FINGERPRINT = 'AB12-CD34-EF56-GH78-IJ90-KL12';

const CONNECTED = snapshotOf({ viewer: { message: 'Conectado', connected: true } });

pageTest('each pass asks for the snapshot, then the frame, and the next pass starts 50 ms after it ends',
  { clock: new Date('2026-01-05T12:00:00Z'), answers: { snapshot: { value: CONNECTED } } }, async (ui) => {
    await ui.waitForCalls('latest_frame', 3);
    const names = (await ui.commandNames()).slice(0, 6);
    assert.deepEqual(names, ['snapshot', 'latest_frame', 'snapshot', 'latest_frame', 'snapshot', 'latest_frame']);

    await ui.hold('latest_frame');
    await ui.pauseClock();
    const inFlight = (await ui.calls('snapshot')).length;
    await ui.page.clock.runFor(1000);
    assert.equal((await ui.calls('snapshot')).length, inFlight, 'no new pass while one is in flight');

    await ui.release('latest_frame', { value: FRAME }, { value: null });
    await ui.waitFor((src) => document.getElementById('screen').getAttribute('src') === src, FRAME);
    await ui.page.clock.runFor(49);
    assert.equal((await ui.calls('snapshot')).length, inFlight);
    await ui.page.clock.runFor(1);
    await ui.waitForCalls('snapshot', inFlight + 1);
  });

pageTest('a failed poll is shown in red and the loop goes on', async (ui, t) => {
  for (const cmd of ['snapshot', 'latest_frame']) {
    await t.test(cmd, async () => {
      await ui.queueAnswers(cmd, [{ error: `${cmd} recusado` }]);
      await ui.waitForText('viewer-status', `${cmd} recusado`);
      assert.ok((await ui.classes('viewer-status')).includes('error'));
      await ui.nextPolls();
    });
  }
  // A later message from the program is plain text again.
  await ui.setSnapshot({ viewer: { message: 'Autenticando sessao cifrada...' } });
  await ui.waitForText('viewer-status', 'Autenticando sessao cifrada...');
  assert.deepEqual(await ui.classes('viewer-status'), ['status']);
});

pageTest('a snapshot answered after a connect shows nothing', async (ui) => {
  await ui.hold('snapshot');
  await ui.submitConnect();
  await ui.waitForText('viewer-status', 'Conectando...');
  const stale = {
    viewer: { message: 'Sessao encerrada.', connected: true, fingerprint: FINGERPRINT, fps: 20, mbps: 1 },
    host: { message: 'Aguardando controlador.' },
    host_info: HOST_INFO,
    version: '9.9.9',
  };
  await ui.release('snapshot', { value: snapshotOf(stale) });
  await ui.waitForHeld('snapshot'); // the next pass has begun
  assert.deepEqual(await ui.texts(['viewer-status', 'host-status', 'viewer-fingerprint', 'metrics', 'version']),
    ['Conectando...', '', '', '', 'Kestro 0.4.0']);
  assert.equal(await ui.isHidden('credentials'), true);
  assert.equal(await ui.$('connection-mode').inputValue(), 'internet');
});

pageTest('a frame answered after a disconnect is not shown', async (ui) => {
  await ui.setSnapshot({ viewer: { message: 'Conectado', connected: true } });
  await ui.hold('latest_frame');
  await ui.$('disconnect').click();
  await ui.waitForText('viewer-status', 'Desconectado.');
  await ui.release('latest_frame', { value: FRAME }, { value: null });
  await ui.setSnapshot({});
  await ui.nextPolls();
  assert.deepEqual(await ui.props({ hidden: 'screen.hidden', src: 'screen.src' }), { hidden: true, src: '' });
});

pageTest('a failure answered after a connect is not shown', async (ui) => {
  await ui.hold('latest_frame');
  await ui.submitConnect();
  await ui.waitForText('viewer-status', 'Conectando...');
  await ui.release('latest_frame', { error: 'poisoned lock: another task failed inside' }, { value: null });
  await ui.nextPolls();
  assert.equal(await ui.text('viewer-status'), 'Conectando...');
  assert.deepEqual(await ui.classes('viewer-status'), ['status']);
});

pageTest('the image shows while connected, stays without a new frame, and goes when the session ends', async (ui) => {
  await ui.queueAnswers('latest_frame', [{ value: FRAME }]);
  await ui.nextPolls();
  assert.equal(await ui.isHidden('screen'), true, 'a frame without a connected session is not shown');
  await ui.connectViewer();
  assert.equal(await ui.isHidden('placeholder'), true);
  await ui.nextPolls();
  assert.equal(await ui.$('screen').getAttribute('src'), FRAME, 'kept while no new frame comes');
  await ui.setSnapshot({ viewer: { message: 'Conexao encerrada: deadline has elapsed' } });
  await ui.waitFor(() => document.getElementById('screen').hidden);
  assert.equal(await ui.$('screen').getAttribute('src'), null);
  assert.equal(await ui.isHidden('placeholder'), false);
  assert.equal(await ui.text('viewer-status'), 'Conexao encerrada: deadline has elapsed');
});

// ---- host card from the snapshot ----

pageTest('a running share shows up with its card, stop button and consent', async (ui) => {
  await ui.setSnapshot({ host_info: HOST_INFO, host: { message: 'Aguardando controlador.' } });
  await ui.waitFor(() => !document.getElementById('credentials').hidden);
  assert.deepEqual(await ui.props({
    address: 'host-address.textContent', id: 'host-id.textContent', code: 'host-code.textContent',
    stop: 'host-stop.hidden', start: 'host-start.hidden', consent: 'consent.checked',
  }), { address: HOST_INFO.address, id: HOST_INFO.id, code: HOST_INFO.code, stop: false, start: true, consent: true });
  // A snapshot without a share leaves the card as it was.
  await ui.setSnapshot({});
  await ui.nextPolls();
  assert.equal(await ui.isHidden('credentials'), false);
  assert.equal(await ui.text('host-code'), HOST_INFO.code);
  assert.equal(await ui.text('host-status'), 'Aguardando controlador.', 'an empty message writes nothing');
});

// ---- mode ----

pageTest('the mode select shows and hides the LAN address and the key block', async (ui) => {
  await ui.$('connection-mode').selectOption('lan');
  const mode = () => ui.props({ lan: 'lan-address.hidden', required: 'address.required', key: 'internet-settings.hidden' });
  assert.deepEqual(await mode(), { lan: false, required: true, key: true });
  await ui.$('connection-mode').selectOption('internet');
  assert.deepEqual(await mode(), { lan: true, required: false, key: false });
});

for (const [name, info, mode] of [
  ['a resumed LAN share selects the LAN', { ...HOST_INFO, internet: false }, 'lan'],
  ['a resumed Internet share selects the Internet', HOST_INFO, 'internet'],
]) {
  pageTest(`${name} once; the user's later choice stays`, { answers: { snapshot: { hold: true } } }, async (ui) => {
    await ui.setSnapshot({ host_info: info });
    await ui.release('snapshot', { value: snapshotOf({ host_info: info }) });
    await ui.waitFor((m) => document.getElementById('connection-mode').value === m, mode);
    assert.equal(await ui.isHidden('lan-address'), mode !== 'lan');
    const other = mode === 'lan' ? 'internet' : 'lan';
    await ui.$('connection-mode').selectOption(other);
    await ui.nextPolls();
    assert.equal(await ui.$('connection-mode').inputValue(), other);
    assert.equal(await ui.isHidden('lan-address'), other !== 'lan');
  });
}

pageTest('a first snapshot without a share leaves the mode and counts as synced', async (ui) => {
  await ui.$('connection-mode').selectOption('lan');
  await ui.nextPolls();
  assert.equal(await ui.$('connection-mode').inputValue(), 'lan');
  await ui.setSnapshot({ host_info: HOST_INFO });
  await ui.waitFor(() => !document.getElementById('credentials').hidden);
  assert.equal(await ui.$('connection-mode').inputValue(), 'lan');
});

// ---- status lines ----

const METRICS = [
  ['connected with frames', { connected: true, fps: 29.96, mbps: 4.2049 }, 'Recebidos: 30.0 fps · 4.20 Mbit/s'],
  ['rounded to one and two decimals', { connected: true, fps: 7.25, mbps: 0.125 }, 'Recebidos: 7.3 fps · 0.13 Mbit/s'],
  ['connected, no frame rate yet', { connected: true, fps: 0, mbps: 3 }, ''],
  ['a rate that is not a number', { connected: true, fps: null, mbps: null }, ''],
  ['not connected', { connected: false, fps: 12, mbps: 3 }, ''],
];

pageTest('the metrics line', async (ui, t) => {
  for (const [name, viewer, text] of METRICS) {
    await t.test(name, async () => {
      await ui.setSnapshot({ viewer: { message: 'x', ...viewer } });
      await ui.nextPolls();
      assert.equal(await ui.text('metrics'), text);
    });
  }
});

pageTest('version, update message and fingerprints follow every poll', async (ui) => {
  await ui.setSnapshot({
    version: '0.4.1',
    update_message: 'Atualizacao 0.4.2 baixada.',
    host: { message: 'Controlador conectado.', connected: true, fingerprint: FINGERPRINT },
    viewer: { message: 'Conectado.', connected: true, fingerprint: FINGERPRINT },
  });
  await ui.waitForText('version', 'Kestro 0.4.1');
  await ui.nextPolls();
  assert.deepEqual(await ui.texts(['update-status', 'host-status', 'host-fingerprint', 'viewer-status',
    'viewer-fingerprint']), [
    'Atualizacao 0.4.2 baixada.', 'Controlador conectado.', `Par: ${FINGERPRINT}`,
    'Conectado.', `Hospedeiro: ${FINGERPRINT}`]);
  assert.ok((await ui.classes('host-status')).includes('active'));
  await ui.setSnapshot({ host: { message: '', connected: false } });
  await ui.waitForText('host-fingerprint', '');
  await ui.nextPolls();
  assert.deepEqual(await ui.texts(['update-status', 'host-status', 'viewer-status', 'viewer-fingerprint']),
    ['', 'Controlador conectado.', 'Conectado.', '']);
  assert.equal((await ui.classes('host-status')).includes('active'), false);
});

pageTest('texts from the program are shown as plain text, never as markup', async (ui) => {
  const markup = '<img src=x onerror="window.__pwned=1"><b>negrito</b>';
  await ui.setSnapshot({
    version: markup,
    update_message: markup,
    host: { message: markup, fingerprint: markup },
    viewer: { message: markup, fingerprint: markup },
    host_info: { id: markup, code: markup, address: markup, internet: false },
  });
  await ui.waitForText('viewer-status', markup);
  await ui.setAnswer('save_internet_key', { error: markup });
  await ui.$('internet-save').click();
  await ui.waitForText('internet-key-status', markup);
  const elements = await ui.page.evaluate(() => ['version', 'update-status', 'host-status', 'host-fingerprint',
    'viewer-status', 'viewer-fingerprint', 'host-id', 'host-code', 'host-address', 'internet-key-status']
    .map((id) => document.getElementById(id).children.length));
  assert.deepEqual(elements, Array(10).fill(0));
  assert.equal(await ui.page.evaluate(() => window.__pwned), undefined);
});

pageTest('a failure sets the red style and the next write of that line clears it', async (ui) => {
  await ui.setAnswer('start_host', { error: 'Compartilhamento ja iniciado.' });
  await ui.$('consent').check();
  await ui.$('host-start').click();
  await ui.waitForText('host-status', 'Compartilhamento ja iniciado.');
  assert.ok((await ui.classes('host-status')).includes('error'));
  await ui.nextPolls();
  assert.ok((await ui.classes('host-status')).includes('error'), 'an empty message does not write');
  await ui.setSnapshot({ host: { message: 'Aguardando controlador.', connected: false } });
  await ui.waitForText('host-status', 'Aguardando controlador.');
  assert.deepEqual(await ui.classes('host-status'), ['status']);
});
