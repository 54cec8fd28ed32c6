// Keys on the focused image, the text tool and the input queue.
import assert from 'node:assert/strict';
import { pageTest } from '../support/fixture.mjs';

const letters = [...'ABCDEFGHIJKLMNOPQRSTUVWXYZ'].map((c) => [`Key${c}`, c.charCodeAt(0), false]);
const digits = [...'0123456789'].map((d) => [`Digit${d}`, 48 + Number(d), false]);
const functionKeys = Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, 112 + i, false]);
const NAMED = [
  ['Enter', 13, false], ['Backspace', 8, false], ['Tab', 9, false], ['Space', 32, false],
  ['ShiftLeft', 160, false], ['ShiftRight', 161, false], ['ControlLeft', 162, false],
  ['ControlRight', 163, true], ['AltLeft', 164, false], ['AltRight', 165, true],
  ['MetaLeft', 91, true], ['MetaRight', 92, true], ['ArrowLeft', 37, true], ['ArrowUp', 38, true],
  ['ArrowRight', 39, true], ['ArrowDown', 40, true], ['Delete', 46, true], ['Insert', 45, true],
  ['Home', 36, true], ['End', 35, true], ['PageUp', 33, true], ['PageDown', 34, true],
  ['CapsLock', 20, false], ['Minus', 189, false], ['Equal', 187, false], ['BracketLeft', 219, false],
  ['BracketRight', 221, false], ['Backslash', 220, false], ['Semicolon', 186, false],
  ['Quote', 222, false], ['Comma', 188, false], ['Period', 190, false], ['Slash', 191, false],
  ['Backquote', 192, false],
];
const KEY_TABLE = [...letters, ...digits, ...functionKeys, ...NAMED];
const key = (code, pressed, extended = false) => ({ type: 'key', code, pressed, extended });

// Keys with no entry; the last ones are not on the test keyboard, so they are
// dispatched as events carrying that physical code.
const KEYS_WITHOUT_ENTRY = [
  'Numpad0', 'Numpad5', 'Numpad9', 'NumpadAdd', 'NumpadSubtract', 'NumpadMultiply',
  'NumpadDivide', 'NumpadDecimal', 'NumpadEnter', 'NumLock', 'ContextMenu', 'PrintScreen',
  'Pause', 'ScrollLock',
];
const DISPATCHED_WITHOUT_ENTRY = ['F13', 'F14', 'F24', 'IntlBackslash', 'IntlRo', 'IntlYen', ''];

async function focusedScreen(ui) {
  await ui.connectViewer();
  await ui.$('screen').focus();
}

pageTest('every key of the table is sent by its virtual-key code, down and up', async (ui) => {
  await focusedScreen(ui);
  for (const [code] of KEY_TABLE) {
    await ui.page.keyboard.down(code);
    await ui.page.keyboard.up(code);
  }
  const sent = await ui.waitForInputs(KEY_TABLE.length * 2);
  const expected = KEY_TABLE.flatMap(([, vk, extended]) => [key(vk, true, extended), key(vk, false, extended)]);
  for (let i = 0; i < expected.length; i++) {
    assert.deepEqual(sent[i], expected[i], `key ${KEY_TABLE[i >> 1][0]}`);
  }
  assert.equal(sent.length, expected.length);
});

pageTest('keys without an entry send nothing, and their default action is suppressed', async (ui) => {
  await focusedScreen(ui);
  for (const code of KEYS_WITHOUT_ENTRY) {
    await ui.page.keyboard.down(code);
    await ui.page.keyboard.up(code);
  }
  for (const code of DISPATCHED_WITHOUT_ENTRY) {
    const allowed = await ui.$('screen').evaluate((node, c) => ['keydown', 'keyup'].map((type) => node
      .dispatchEvent(new KeyboardEvent(type, { code: c, key: 'Unidentified', bubbles: true, cancelable: true }))), code);
    assert.deepEqual(allowed, [false, false], `default action of ${code || 'an empty code'}`);
  }
  // A key with an entry afterwards proves the earlier ones were looked at and dropped.
  await ui.page.keyboard.press('KeyQ');
  const sent = await ui.waitForInputs(2);
  assert.deepEqual(sent, [key(81, true), key(81, false)]);
});

pageTest('Escape only takes the focus away, which releases held input', async (ui) => {
  await focusedScreen(ui);
  await ui.page.keyboard.down('ShiftLeft');
  await ui.page.keyboard.press('Escape');
  await ui.waitForInputs(2);
  await ui.nextPolls();
  assert.deepEqual(await ui.inputs(), [key(160, true), { type: 'release' }]);
  assert.notEqual(await ui.focusedId(), 'screen');
});

pageTest('Tab is sent as a key and keeps the focus on the image', async (ui) => {
  await focusedScreen(ui);
  await ui.page.keyboard.press('Tab');
  await ui.page.keyboard.press('Shift+Tab');
  await ui.waitForInputs(6);
  assert.equal(await ui.focusedId(), 'screen');
  assert.deepEqual(await ui.inputs(), [
    key(9, true), key(9, false), key(160, true), key(9, true), key(9, false), key(160, false),
  ]);
});

pageTest('auto-repeated key-downs are sent like any other', async (ui) => {
  await focusedScreen(ui);
  await ui.page.keyboard.down('ArrowDown');
  await ui.page.keyboard.down('ArrowDown');
  await ui.page.keyboard.down('ArrowDown');
  await ui.page.keyboard.up('ArrowDown');
  const down = key(40, true, true);
  assert.deepEqual(await ui.waitForInputs(4), [down, down, down, key(40, false, true)]);
});

pageTest('switching to another window while a key is held sends Release', async (ui) => {
  await focusedScreen(ui);
  await ui.page.keyboard.down('KeyW');
  await ui.waitForInputs(1);
  await ui.page.evaluate(() => {
    document.getElementById('screen').blur();
    window.dispatchEvent(new Event('blur'));
  });
  assert.deepEqual(await ui.waitForInputs(3), [key(87, true), { type: 'release' }, { type: 'release' }]);
});

pageTest('keys typed outside the image are not sent', async (ui) => {
  await ui.connectViewer();
  await ui.$('text').focus();
  await ui.page.keyboard.type('ab');
  await ui.nextPolls();
  assert.deepEqual(await ui.inputs(), []);
  assert.equal(await ui.$('text').inputValue(), 'ab');
});

// ---- text tool ----

pageTest('the text tool sends the whole field and empties it once the call has run', async (ui) => {
  await ui.connectViewer();
  await ui.setAnswer('remote_input', { hold: true });
  const text = 'Olá, ação — 日本 😀 ';
  await ui.$('text').fill(text);
  await ui.$('send-text').click();
  await ui.waitForCalls('remote_input', 1);
  assert.deepEqual(await ui.inputs(), [{ type: 'text', text }]);
  assert.equal(await ui.$('text').inputValue(), text, 'kept while the call runs');
  await ui.release('remote_input', { value: null }, { value: null });
  await ui.waitFor(() => document.getElementById('text').value === '');
});

pageTest('an empty field sends an empty text', async (ui) => {
  await ui.connectViewer();
  await ui.$('send-text').click();
  assert.deepEqual(await ui.waitForInputs(1), [{ type: 'text', text: '' }]);
});

pageTest('the field is emptied even when nothing can be sent', async (ui) => {
  await ui.$('text').fill('sem sessão');
  await ui.$('send-text').click();
  await ui.waitFor(() => document.getElementById('text').value === '');
  await ui.nextPolls();
  assert.deepEqual(await ui.inputs(), []);
});

pageTest('the field takes at most 256 characters', async (ui) => {
  await ui.$('text').focus();
  await ui.page.keyboard.insertText('x'.repeat(300));
  assert.equal((await ui.$('text').inputValue()).length, 256);
});

// ---- the input queue ----

pageTest('events reach the program one call at a time, in order', async (ui) => {
  await focusedScreen(ui);
  await ui.setAnswer('remote_input', { hold: true });
  await ui.page.keyboard.press('KeyA');
  await ui.page.keyboard.press('KeyB');
  await ui.waitForCalls('remote_input', 1);
  await ui.nextPolls();
  assert.equal((await ui.inputs()).length, 1, 'the next call waits for the first');
  for (let i = 0; i < 4; i++) await ui.release('remote_input', { value: null });
  const codes = (await ui.waitForInputs(4)).map((e) => [e.code, e.pressed]);
  assert.deepEqual(codes, [[65, true], [65, false], [66, true], [66, false]]);
});

pageTest('a refused event shows the refusal in red and the next event is still sent', async (ui) => {
  await ui.connectViewer({ message: '' });
  const refusal = 'mensagem malformada: entrada fora dos limites';
  await ui.queueAnswers('remote_input', [{ value: null }, { error: refusal }]);
  const box = await ui.screenBox();
  await ui.dispatchMouse('mousedown', box.left, box.top, { button: 3 });
  await ui.dispatchMouse('mouseup', box.left, box.top, { button: 3 });
  await ui.waitForInputs(3);
  await ui.waitForText('viewer-status', refusal);
  assert.ok((await ui.classes('viewer-status')).includes('error'));
});

for (const [name, reset, command] of [
  ['Desconectar', (ui) => ui.$('disconnect').click(), 'disconnect_remote'],
  ['a new connection', (ui) => ui.submitConnect(), 'connect_remote'],
]) {
  pageTest(`${name} drops the events still queued`, async (ui) => {
    await focusedScreen(ui);
    await ui.setAnswer('remote_input', { hold: true });
    await ui.page.keyboard.press('KeyA');
    await ui.page.keyboard.press('KeyB');
    await ui.waitForCalls('remote_input', 1);
    await reset(ui);
    await ui.waitForCalls(command, 1);
    await ui.release('remote_input', { value: null }, { value: null });
    await ui.nextPolls();
    assert.deepEqual(await ui.inputs(), [key(65, true)]);
  });
}
