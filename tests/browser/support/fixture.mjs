// One chromium per test file, one fresh page per test; every test also checks
// that the page raised no script error and broke no rule of the policy.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { launchBrowser, PageUnderTest } from './page-harness.mjs';

let browser;
after(async () => { if (browser) await (await browser).close(); });

export function pageTest(name, options, body) {
  if (typeof options === 'function') [options, body] = [{}, options];
  test(name, async (t) => {
    browser ??= launchBrowser();
    const ui = await PageUnderTest.open(await browser, options);
    try {
      await body(ui, t);
      assert.deepEqual(await ui.violations(), [], 'content security policy violations');
      assert.deepEqual(ui.errors, [], 'script errors');
    } finally {
      await ui.close();
    }
  });
}
