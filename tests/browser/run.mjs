// Runs one browser test file with node's test runner.
//   node run.mjs [--require PATH]... FILE
// Where the npm packages or a required program are missing, the test is
// skipped (exit 77) on a developer's machine; on CI they must be there.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const args = process.argv.slice(2);
const required = [fileURLToPath(new URL('./node_modules/playwright-core/package.json', import.meta.url))];
while (args[0] === '--require') {
  required.push(args[1]);
  args.splice(0, 2);
}
if (args.length !== 1) {
  console.error('usage: node run.mjs [--require PATH]... FILE');
  process.exit(2);
}

const missing = required.filter((path) => !existsSync(path));
if (missing.length) {
  console.log(`missing: ${missing.join(', ')} (scripts/setup installs them)`);
  process.exit(process.env.CI ? 1 : 77);
}

const run = spawnSync(process.execPath, ['--test', '--test-reporter=spec', args[0]], { stdio: 'inherit' });
process.exit(run.status ?? 1);
