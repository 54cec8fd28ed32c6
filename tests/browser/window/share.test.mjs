// Sharing this PC on the local network from the window, and stopping it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Program, XServer } from './support/program.mjs';
import { listening, waitUntil } from './support/net.mjs';

const LAN_PORT = 47799;
let x;
let ui;

before(async () => {
  x = await XServer.start();
  ui = await Program.start(x, 'share');
});

after(async () => {
  await ui?.stop();
  await x?.stop();
});

test('a LAN share shows its card with address, ID and code; stopping it revokes the code', async () => {
  await ui.waitFor('version', (s) => s.text === 'Kestro 0.4.0');
  await ui.setMode('lan');
  await ui.click('consent');
  await ui.click('host-start');
  await ui.waitFor('credentials', (s) => !s.hidden, 'credentials shown');
  assert.match((await ui.state('host-address')).text, /:47799$/);
  assert.match((await ui.state('host-id')).text, /^\d{3} \d{3} \d{3}$/);
  assert.match((await ui.state('host-code')).text, /^[0-9A-HJKMNP-TV-Z]{6}$/);
  assert.equal((await ui.state('host-stop')).hidden, false);
  assert.equal((await ui.state('host-start')).hidden, true);
  await ui.waitFor('host-status', (s) => s.text.startsWith('Aguardando controlador.'), 'host waiting');
  assert.equal(await listening(LAN_PORT), true, 'the LAN relay listens while the share runs');
  await ui.screenshot('window-lan-share');

  await ui.click('host-stop');
  const stopped = await ui.waitFor('host-status', (s) => s.text === 'Compartilhamento encerrado. O código anterior foi revogado.');
  assert.equal(stopped.classes.includes('error'), false);
  assert.equal((await ui.state('credentials')).hidden, true);
  assert.equal((await ui.state('host-code')).text, '');
  assert.equal((await ui.state('host-start')).hidden, false);
  assert.equal(await ui.driver.executeScript(() => document.getElementById('consent').checked), false);
  await waitUntil(async () => !(await listening(LAN_PORT)), 10000, 'the LAN relay closing');
  await ui.screenshot('window-lan-share-stopped');
});
