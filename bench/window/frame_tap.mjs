// A loopback hop between the viewer and the LAN relay, run as its own process
// so that the benchmark's WebDriver calls never delay it. Prints "port N" once
// listening, then "frame T LENGTH" for every frame the relay hands the viewer
// (T: wall clock in milliseconds, when the frame's last byte arrived).
//   node frame_tap.mjs RELAY_PORT
import { connect, createServer } from 'node:net';

const relayPort = Number(process.argv[2]);
const now = () => performance.timeOrigin + performance.now();

const server = createServer((viewer) => {
  viewer.setNoDelay(true);
  const relay = connect({ port: relayPort, host: '127.0.0.1' });
  relay.setNoDelay(true);
  viewer.pipe(relay);
  // The relay answers "OK\n", then passes the host's frames: u32 little-endian
  // length, then the bytes.
  let pending = Buffer.alloc(0);
  let greeted = false;
  relay.on('data', (chunk) => {
    const at = now();
    viewer.write(chunk);
    pending = Buffer.concat([pending, chunk]);
    if (!greeted) {
      const end = pending.indexOf('\n');
      if (end < 0) return;
      pending = pending.subarray(end + 1);
      greeted = true;
    }
    while (pending.length >= 4) {
      const length = pending.readUInt32LE(0);
      if (pending.length < 4 + length) break;
      console.log(`frame ${at.toFixed(3)} ${length}`);
      pending = pending.subarray(4 + length);
    }
  });
  const end = () => {
    viewer.destroy();
    relay.destroy();
  };
  viewer.on('close', end).on('error', end);
  relay.on('close', end).on('error', end);
});
server.listen(0, '127.0.0.1', () => console.log(`port ${server.address().port}`));
process.on('SIGTERM', () => process.exit(0));
