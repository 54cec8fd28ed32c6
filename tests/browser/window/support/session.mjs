// Two copies of the program as two PCs: the host shares on the LAN, the viewer
// connects with the ID and code read from the host's window.
export const LAN_PORT = 47799;

export async function startLanShare(host) {
  await host.waitFor('version', (s) => s.text === 'Kestro 0.4.0');
  await host.setMode('lan');
  await host.click('consent');
  await host.click('host-start');
  await host.waitFor('credentials', (s) => !s.hidden, 'host credentials');
  return { id: (await host.state('host-id')).text, code: (await host.state('host-code')).text };
}

export async function connectViewer(viewer, { id, code }, quality = 'fast', address = `127.0.0.1:${LAN_PORT}`) {
  await viewer.setMode('lan');
  await viewer.type('address', address);
  await viewer.type('device-id', id);
  await viewer.type('access-code', code);
  await viewer.driver.executeScript((value) => { document.getElementById('quality').value = value; }, quality);
  await viewer.click('connect');
  await viewer.waitFor('screen', (s) => !s.hidden, 'the remote picture', 30000);
}
