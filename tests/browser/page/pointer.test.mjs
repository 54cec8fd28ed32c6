// Mouse and wheel on the remote screen image: mapping, throttle, buttons,
// wheel steps and the release rules.
import assert from 'node:assert/strict';
import { pageTest } from '../support/fixture.mjs';

// The image pinned to a known box, so every case has an exact expected value.
const BOX = { left: 100, top: 60, width: 800, height: 500 };

async function pinScreen(ui) {
  await ui.$('screen').evaluate((node, box) => {
    Object.assign(node.style, {
      position: 'fixed', left: `${box.left}px`, top: `${box.top}px`,
      width: `${box.width}px`, height: `${box.height}px`, maxWidth: 'none', maxHeight: 'none',
    });
  }, BOX);
  assert.deepEqual(await ui.screenBox(), BOX);
}

const right = BOX.left + BOX.width;
const bottom = BOX.top + BOX.height;

const MAPPING = [
  ['top left corner', BOX.left, BOX.top, 0, 0],
  ['bottom right corner', right, bottom, 65535, 65535],
  ['halfway goes to the larger integer', BOX.left + 400, BOX.top + 250, 32768, 32768],
  ['a quarter rounds up from .75', BOX.left + 200, BOX.top + 125, 16384, 16384],
  ['one pixel in', BOX.left + 1, BOX.top + 1, 82, 131],
  ['one pixel short of the far edges', right - 1, bottom - 1, 65453, 65404],
  ['left of and above the box', BOX.left - 50, BOX.top - 30, 0, 0],
  ['right of and below the box', right + 40, bottom + 70, 65535, 65535],
  ['outside on one axis only', BOX.left - 5, BOX.top + 250, 0, 32768],
];

pageTest('a press maps the pointer onto the picture, clamped to its edges', async (ui, t) => {
  await ui.connectViewer();
  await pinScreen(ui);
  for (const [name, clientX, clientY, x, y] of MAPPING) {
    await t.test(name, async () => {
      const before = (await ui.inputs()).length;
      await ui.dispatchMouse('mousedown', clientX, clientY, { button: 0 });
      const sent = (await ui.waitForInputs(before + 2)).slice(before);
      assert.deepEqual(sent, [
        { type: 'move', x, y },
        { type: 'button', button: 0, pressed: true },
      ]);
    });
  }
});

pageTest('moves are sent at most once per 33 ms; presses are never throttled',
  { clock: new Date('2026-01-05T12:00:00Z') }, async (ui) => {
    await ui.connectViewer();
    await pinScreen(ui);
    await ui.pauseClock();
    let elapsed = 0;
    const at = async (ms) => { await ui.page.clock.runFor(ms - elapsed); elapsed = ms; };
    const move = (clientX) => ui.dispatchMouse('mousemove', clientX, BOX.top);
    const moveX = (clientX) => Math.round(((clientX - BOX.left) / BOX.width) * 65535);

    await move(BOX.left + 100); // first move: sent
    await at(10); await move(BOX.left + 110); // dropped
    await at(33); await move(BOX.left + 133); // exactly 33 ms: dropped
    await at(34); await move(BOX.left + 134); // strictly more: sent
    await at(35); await ui.dispatchMouse('mousedown', BOX.left + 135, BOX.top, { button: 0 });
    await at(40); await move(BOX.left + 140); // 6 ms after the last move: dropped
    await at(68); await move(BOX.left + 168); // 34 ms after the last move (the press did not count): sent

    const sent = await ui.waitForInputs(5);
    assert.deepEqual(sent, [
      { type: 'move', x: moveX(BOX.left + 100), y: 0 },
      { type: 'move', x: moveX(BOX.left + 134), y: 0 },
      { type: 'move', x: moveX(BOX.left + 135), y: 0 },
      { type: 'button', button: 0, pressed: true },
      { type: 'move', x: moveX(BOX.left + 168), y: 0 },
    ]);
  });

pageTest('every browser button number is passed on, down and up', async (ui, t) => {
  await ui.connectViewer();
  await pinScreen(ui);
  for (const button of [0, 1, 2, 3, 4]) {
    await t.test(`button ${button}`, async () => {
      const before = (await ui.inputs()).length;
      await ui.dispatchMouse('mousedown', BOX.left, BOX.top, { button });
      await ui.dispatchMouse('mouseup', BOX.left, BOX.top, { button });
      const sent = (await ui.waitForInputs(before + 3)).slice(before);
      assert.deepEqual(sent, [
        { type: 'move', x: 0, y: 0 },
        { type: 'button', button, pressed: true },
        { type: 'button', button, pressed: false },
      ]);
    });
  }
});

pageTest('a real click focuses the image and sends the move before the press', async (ui) => {
  await ui.connectViewer();
  const box = await ui.screenBox();
  await ui.page.mouse.click(box.left + box.width / 2, box.top + box.height / 2, { button: 'right' });
  await ui.waitFor(() => window.__bridge.calls.some((c) => c.cmd === 'remote_input'
    && c.args.event.type === 'button' && !c.args.event.pressed));
  // The pointer's way onto the image may add a throttled move before these.
  const sent = (await ui.inputs()).slice(-3);
  assert.equal(sent[0].type, 'move');
  assert.ok(Math.abs(sent[0].x - 32768) <= 82 && Math.abs(sent[0].y - 32768) <= 131, JSON.stringify(sent[0]));
  assert.deepEqual(sent.slice(1), [
    { type: 'button', button: 2, pressed: true },
    { type: 'button', button: 2, pressed: false },
  ]);
  assert.equal(await ui.focusedId(), 'screen');
  const menuAllowed = await ui.$('screen').evaluate((node) => node.dispatchEvent(
    new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
  assert.equal(menuAllowed, false, 'context menu suppressed');
});

const WHEEL = [
  ['a small step away from the user', 0, -1, 120],
  ['a large step away from the user', 0, -960, 120],
  ['a small step towards the user', 0, 1, -120],
  ['a large step towards the user', 0, 5000, -120],
  ['purely horizontal', 40, 0, -120],
  ['horizontal to the left', -40, 0, -120],
];

pageTest('one wheel event is one step of 120, its sign from the vertical delta', async (ui, t) => {
  await ui.connectViewer();
  for (const [name, deltaX, deltaY, delta] of WHEEL) {
    await t.test(name, async () => {
      const before = (await ui.inputs()).length;
      const scrolled = await ui.dispatchWheel(deltaX, deltaY);
      assert.equal(scrolled, false, 'page scrolling suppressed');
      const sent = (await ui.waitForInputs(before + 1)).slice(before);
      assert.deepEqual(sent, [{ type: 'scroll', delta }]);
    });
  }
});

pageTest('a real wheel turn on the image scrolls the remote side, not the page', async (ui) => {
  await ui.connectViewer();
  const box = await ui.screenBox();
  await ui.page.mouse.move(box.left + 20, box.top + 20);
  await ui.page.mouse.wheel(0, -300);
  const sent = await ui.waitForInputs(1);
  assert.deepEqual(sent.filter((e) => e.type === 'scroll'), [{ type: 'scroll', delta: 120 }]);
  assert.equal(await ui.$('stage').evaluate((node) => node.scrollTop), 0);
});

const RELEASES = [
  ['the pointer leaves the image', async (ui) => {
    const box = await ui.screenBox();
    await ui.page.mouse.move(box.left + 10, box.top + 10);
    await ui.page.mouse.move(box.left - 30, box.top + 10);
  }],
  ['the image loses focus', async (ui) => {
    await ui.$('screen').focus();
    await ui.$('text').focus();
  }],
  ['the window loses focus', (ui) => ui.page.evaluate(() => window.dispatchEvent(new Event('blur')))],
  ['the document becomes hidden', (ui) => ui.page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  })],
  ['the release button', (ui) => ui.$('release').click()],
];

for (const [name, act] of RELEASES) {
  pageTest(`held input is released when ${name}`, async (ui) => {
    await ui.connectViewer();
    await act(ui);
    await ui.waitForCalls('remote_input', 1);
    await ui.nextPolls();
    const sent = await ui.inputs();
    assert.deepEqual(sent.filter((e) => e.type !== 'move'), [{ type: 'release' }]);
    assert.deepEqual(sent.at(-1), { type: 'release' });
  });
}

pageTest('a document that becomes visible again sends nothing', async (ui) => {
  await ui.connectViewer();
  await ui.page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await ui.nextPolls();
  assert.deepEqual(await ui.inputs(), []);
});

pageTest('without a connected session the image sends nothing', async (ui) => {
  await ui.connectViewer();
  await pinScreen(ui);
  // The session drops; the image is gone with the next poll.
  await ui.setSnapshot({ viewer: { message: 'Sessao encerrada.' } });
  await ui.waitFor(() => document.getElementById('screen').hidden);
  await ui.dispatchMouse('mousedown', BOX.left + 10, BOX.top + 10, { button: 0 });
  await ui.dispatchMouse('mouseup', BOX.left + 10, BOX.top + 10, { button: 0 });
  await ui.dispatchWheel(0, -10);
  await ui.dispatchKey('keydown', 'KeyA');
  await ui.$('release').click();
  await ui.nextPolls();
  assert.deepEqual(await ui.inputs(), []);
});
