// The whole user interface: it keeps no state beyond what it shows, learns
// everything by polling `snapshot` and `latest_frame`, and acts only through
// the program's commands on window.__lm_ipc.

const POLL_PAUSE_MS = 50;
const MOVE_INTERVAL_MS = 33;
const WHEEL_STEP = 120;
const POINTER_MAX = 65535;

const MARKUP = `
<div class="shell">
  <header class="topbar">
    <strong class="brand">Lumora</strong>
    <span class="pill"><span id="version">Lumora</span> · Internet e rede local · sessão cifrada</span>
  </header>
  <div class="layout">
    <aside class="sidebar">
      <section class="card">
        <label class="field-label" for="connection-mode">Como conectar</label>
        <select id="connection-mode">
          <option value="internet" selected>Internet — redes diferentes</option>
          <option value="lan">Rede local — mesma rede</option>
        </select>
        <div id="internet-settings" class="stack">
          <p class="hint">Kestro restrito. Ative uma vez em cada PC com a mesma chave do kestro.</p>
          <input id="internet-key" type="password" placeholder="Chave de ativação do kestro" autocomplete="off" spellcheck="false">
          <div class="buttons">
            <button id="internet-save" type="button">Salvar chave</button>
            <button id="internet-show" type="button" class="secondary">Mostrar chave salva</button>
          </div>
          <p id="internet-key-status" class="status"></p>
        </div>
      </section>
      <p id="update-status" class="status update"></p>
      <section class="card">
        <h2>Compartilhar este computador</h2>
        <p class="hint">Quem receber o ID e código poderá ver o monitor principal e controlar mouse e teclado enquanto o compartilhamento estiver ativo.</p>
        <label class="check"><input id="consent" type="checkbox"><span>Autorizo compartilhar minha tela e o controle.</span></label>
        <div class="buttons">
          <button id="host-start" type="button">Compartilhar tela</button>
          <button id="host-stop" type="button" class="danger" hidden>Parar compartilhamento</button>
        </div>
        <div id="credentials" class="credentials" hidden>
          <span class="credential-label">Conexão</span>
          <code id="host-address" class="credential-value"></code>
          <span class="credential-label">ID</span>
          <code id="host-id" class="credential-value"></code>
          <span class="credential-label">Código de acesso</span>
          <code id="host-code" class="credential-value"></code>
        </div>
        <p id="host-status" class="status"></p>
        <p id="host-fingerprint" class="status small"></p>
      </section>
      <section class="card">
        <h2>Acessar outro computador</h2>
        <form id="connect-form" class="stack">
          <div id="lan-address" class="stack">
            <label class="field-label" for="address">Endereço do hospedeiro na rede local</label>
            <input id="address" type="text" placeholder="192.168.0.20:47799" autocomplete="off">
          </div>
          <label class="field-label" for="device-id">ID</label>
          <input id="device-id" type="text" placeholder="123 456 789" required autocomplete="off" inputmode="numeric">
          <label class="field-label" for="access-code">Código de acesso</label>
          <input id="access-code" type="text" class="upper" placeholder="XJ2QK9" maxlength="6" required autocomplete="off" spellcheck="false">
          <label class="field-label" for="quality">Prioridade ao conectar</label>
          <select id="quality">
            <option value="fast" selected>Mais rápido — imagem reduzida</option>
            <option value="balanced">Equilibrado — mais definição</option>
          </select>
          <div class="buttons">
            <button id="connect" type="submit">Conectar</button>
            <button id="disconnect" type="button" class="secondary">Desconectar</button>
          </div>
        </form>
        <p id="viewer-status" class="status"></p>
        <p id="viewer-fingerprint" class="status small"></p>
      </section>
    </aside>
    <main class="main">
      <div id="metrics" class="metrics" aria-live="polite"></div>
      <div id="stage" class="stage">
        <div id="placeholder" class="placeholder">
          <strong>Sua sessão aparecerá aqui</strong>
          <p>Abra esta versão do Lumora nos dois PCs. Selecione Internet em ambos para usar redes diferentes. No hospedeiro, compartilhe a tela; aqui, informe o ID e código exibidos por ele.</p>
        </div>
        <img id="screen" hidden tabindex="0" draggable="false" alt="Tela do computador remoto">
      </div>
      <p class="note">Clique na imagem para controlar. Esc libera o foco. Ao sair da imagem, teclas e botões são soltos. Sem acesso à tela de UAC ou a aplicativos elevados.</p>
      <div class="tools">
        <input id="text" type="text" placeholder="Texto para enviar, inclusive acentos" maxlength="256">
        <button id="send-text" type="button">Enviar texto</button>
        <button id="release" type="button" class="secondary">Soltar teclas</button>
      </div>
    </main>
  </div>
</div>`;

// Physical key code -> [Windows virtual-key code, extended flag].
const NAMED_KEYS = [
  ['Enter', 13, false], ['Backspace', 8, false], ['Tab', 9, false], ['Space', 32, false],
  ['ShiftLeft', 160, false], ['ShiftRight', 161, false],
  ['ControlLeft', 162, false], ['ControlRight', 163, true],
  ['AltLeft', 164, false], ['AltRight', 165, true],
  ['MetaLeft', 91, true], ['MetaRight', 92, true],
  ['ArrowLeft', 37, true], ['ArrowUp', 38, true], ['ArrowRight', 39, true], ['ArrowDown', 40, true],
  ['Delete', 46, true], ['Insert', 45, true], ['Home', 36, true], ['End', 35, true],
  ['PageUp', 33, true], ['PageDown', 34, true], ['CapsLock', 20, false],
  ['Minus', 189, false], ['Equal', 187, false], ['BracketLeft', 219, false], ['BracketRight', 221, false],
  ['Backslash', 220, false], ['Semicolon', 186, false], ['Quote', 222, false], ['Comma', 188, false],
  ['Period', 190, false], ['Slash', 191, false], ['Backquote', 192, false],
];

function buildKeyTable() {
  const table = new Map();
  for (let vk = 65; vk <= 90; vk++) table.set(`Key${String.fromCharCode(vk)}`, [vk, false]);
  for (let digit = 0; digit <= 9; digit++) table.set(`Digit${digit}`, [48 + digit, false]);
  for (let n = 1; n <= 12; n++) table.set(`F${n}`, [111 + n, false]);
  for (const [code, vk, extended] of NAMED_KEYS) table.set(code, [vk, extended]);
  return table;
}

const KEY_TABLE = buildKeyTable();

const invoke = (cmd, args) => window.__lm_ipc.invoke(cmd, args);

const root = document.getElementById('app');
root.innerHTML = MARKUP;
const byId = (id) => document.getElementById(id);
const el = {
  version: byId('version'),
  mode: byId('connection-mode'),
  internetSettings: byId('internet-settings'),
  internetKey: byId('internet-key'),
  internetSave: byId('internet-save'),
  internetShow: byId('internet-show'),
  internetKeyStatus: byId('internet-key-status'),
  updateStatus: byId('update-status'),
  consent: byId('consent'),
  hostStart: byId('host-start'),
  hostStop: byId('host-stop'),
  credentials: byId('credentials'),
  hostAddress: byId('host-address'),
  hostId: byId('host-id'),
  hostCode: byId('host-code'),
  hostStatus: byId('host-status'),
  hostFingerprint: byId('host-fingerprint'),
  connectForm: byId('connect-form'),
  lanAddress: byId('lan-address'),
  address: byId('address'),
  deviceId: byId('device-id'),
  accessCode: byId('access-code'),
  quality: byId('quality'),
  disconnect: byId('disconnect'),
  viewerStatus: byId('viewer-status'),
  viewerFingerprint: byId('viewer-fingerprint'),
  metrics: byId('metrics'),
  placeholder: byId('placeholder'),
  screen: byId('screen'),
  text: byId('text'),
  sendText: byId('send-text'),
  release: byId('release'),
};

// What the page remembers.
let generation = 0;
let inputEnabled = false;
let modeSynced = false;
let lastMoveTime = 0;
let inputQueue = Promise.resolve();

// Always plain text. Polls repeat the same texts every 50 ms; leaving an
// unchanged text node in place keeps a selection the user made in it.
function setText(node, text) {
  const value = String(text ?? '');
  if (node.textContent !== value) node.textContent = value;
}

// The error style marks a failed command only; every other write clears it.
function showStatus(node, text) {
  setText(node, text);
  node.classList.remove('error');
}

function showError(node, err) {
  setText(node, err);
  node.classList.add('error');
}

const show = (node) => { node.hidden = false; };
const hide = (node) => { node.hidden = true; };

const isInternet = () => el.mode.value === 'internet';

function applyMode() {
  const internet = isInternet();
  el.lanAddress.hidden = internet;
  el.address.required = !internet;
  el.internetSettings.hidden = !internet;
}

function showHostCard(info) {
  setText(el.hostAddress, info.address);
  setText(el.hostId, info.id);
  setText(el.hostCode, info.code);
  show(el.credentials);
  show(el.hostStop);
  hide(el.hostStart);
}

function clearScreen() {
  hide(el.screen);
  el.screen.removeAttribute('src');
  show(el.placeholder);
}

// ---- polling ---------------------------------------------------------------

function applySnapshot(snap) {
  setText(el.version, `Kestro ${snap.version}`);
  showStatus(el.updateStatus, snap.update_message);

  const info = snap.host_info;
  if (!modeSynced) {
    if (info) {
      el.mode.value = info.internet === true ? 'internet' : 'lan';
      applyMode();
    }
    modeSynced = true;
  }
  if (info) {
    showHostCard(info);
    el.consent.checked = true;
  }

  const host = snap.host;
  if (host.message) showStatus(el.hostStatus, host.message);
  el.hostStatus.classList.toggle('active', host.connected === true);
  showStatus(el.hostFingerprint, host.fingerprint ? `Par: ${host.fingerprint}` : '');

  const viewer = snap.viewer;
  if (viewer.message) showStatus(el.viewerStatus, viewer.message);
  inputEnabled = viewer.connected === true;
  const fps = Number(viewer.fps);
  setText(el.metrics, inputEnabled && fps > 0
    ? `Recebidos: ${fps.toFixed(1)} fps · ${Number(viewer.mbps).toFixed(2)} Mbit/s`
    : '');
  showStatus(el.viewerFingerprint, viewer.fingerprint ? `Hospedeiro: ${viewer.fingerprint}` : '');
}

function applyFrame(frame) {
  if (typeof frame === 'string' && frame !== '' && inputEnabled) {
    el.screen.src = frame;
    show(el.screen);
    hide(el.placeholder);
  }
  if (!inputEnabled) clearScreen();
}

async function pollPass() {
  const started = generation;
  try {
    const snap = await invoke('snapshot', {});
    if (started !== generation) return;
    applySnapshot(snap);
    const frame = await invoke('latest_frame', {});
    if (started !== generation) return;
    applyFrame(frame);
  } catch (err) {
    // A pass that began before a connect or disconnect shows nothing.
    if (started === generation) showError(el.viewerStatus, err);
  }
}

async function pollLoop() {
  await pollPass();
  setTimeout(pollLoop, POLL_PAUSE_MS);
}

// ---- input -----------------------------------------------------------------

// One remote_input call at a time, in the order the events happened; a step
// queued before a connect or disconnect is dropped.
function sendInput(event) {
  if (!inputEnabled) return Promise.resolve();
  const queuedIn = generation;
  inputQueue = inputQueue.then(async () => {
    if (queuedIn !== generation || !inputEnabled) return;
    try {
      await invoke('remote_input', { event });
    } catch (err) {
      showError(el.viewerStatus, err);
    }
  });
  return inputQueue;
}

function axis(pointer, start, length) {
  const fraction = length > 0 ? (pointer - start) / length : 0;
  // Math.round takes an exact half to the larger integer.
  return Math.round(Math.min(1, Math.max(0, fraction)) * POINTER_MAX);
}

function pointerMove(e) {
  const box = el.screen.getBoundingClientRect();
  return {
    type: 'move',
    x: axis(e.clientX, box.left, box.width),
    y: axis(e.clientY, box.top, box.height),
  };
}

const sendRelease = () => sendInput({ type: 'release' });

function onMouseMove(e) {
  const now = performance.now();
  if (now - lastMoveTime > MOVE_INTERVAL_MS) {
    lastMoveTime = now;
    sendInput(pointerMove(e));
  }
}

function onMouseDown(e) {
  e.preventDefault();
  el.screen.focus({ preventScroll: true });
  sendInput(pointerMove(e));
  sendInput({ type: 'button', button: e.button, pressed: true });
}

function onMouseUp(e) {
  e.preventDefault();
  sendInput({ type: 'button', button: e.button, pressed: false });
}

function onWheel(e) {
  e.preventDefault();
  sendInput({ type: 'scroll', delta: e.deltaY < 0 ? WHEEL_STEP : -WHEEL_STEP });
}

const isEscape = (e) => e.code === 'Escape' || e.key === 'Escape';

function onKey(e, pressed) {
  e.preventDefault();
  if (isEscape(e)) {
    // Never sent: leaving the image releases everything through the blur rule.
    if (pressed) el.screen.blur();
    return;
  }
  const entry = KEY_TABLE.get(e.code);
  if (!entry) return;
  const [code, extended] = entry;
  sendInput({ type: 'key', code, pressed, extended });
}

async function onSendText() {
  await sendInput({ type: 'text', text: el.text.value });
  el.text.value = '';
}

// ---- commands behind the controls ------------------------------------------

async function onSaveKey() {
  try {
    await invoke('save_internet_key', { key: el.internetKey.value });
    el.internetKey.value = '';
    showStatus(el.internetKeyStatus, 'Chave salva neste usuário do Windows.');
  } catch (err) {
    showError(el.internetKeyStatus, err);
  }
}

async function onShowKey() {
  const field = el.internetKey;
  if (field.type === 'text') {
    field.type = 'password';
    field.value = '';
    return;
  }
  try {
    const key = await invoke('show_internet_key', {});
    if (typeof key === 'string') {
      field.value = key;
      field.type = 'text';
      field.focus();
      field.select();
    } else {
      showStatus(el.internetKeyStatus, 'Nenhuma chave salva.');
    }
  } catch (err) {
    showError(el.internetKeyStatus, err);
  }
}

async function onHostStart() {
  el.hostStart.disabled = true;
  try {
    const info = await invoke('start_host', { consent: el.consent.checked, internet: isInternet() });
    showHostCard(info);
  } catch (err) {
    showError(el.hostStatus, err);
  } finally {
    el.hostStart.disabled = false;
  }
}

// A refused stop_host or disconnect_remote leaves the page as it was.
async function onHostStop() {
  await invoke('stop_host', {});
  hide(el.credentials);
  el.hostCode.textContent = '';
  hide(el.hostStop);
  show(el.hostStart);
  el.consent.checked = false;
  showStatus(el.hostStatus, 'Compartilhamento encerrado. O código anterior foi revogado.');
}

async function onConnect(e) {
  e.preventDefault();
  generation += 1;
  inputEnabled = false;
  clearScreen();
  showStatus(el.viewerStatus, 'Conectando...');
  try {
    await invoke('connect_remote', {
      address: el.address.value.trim(),
      id: el.deviceId.value,
      code: el.accessCode.value.trim(),
      quality: el.quality.value,
      internet: isInternet(),
    });
  } catch (err) {
    showError(el.viewerStatus, err);
  }
}

async function onDisconnect() {
  generation += 1;
  inputEnabled = false;
  await invoke('disconnect_remote', {});
  clearScreen();
  showStatus(el.viewerStatus, 'Desconectado.');
}

const ignoreRefusal = (handler) => () => handler().catch(() => {});

function selectWhole(e) {
  window.getSelection().selectAllChildren(e.currentTarget);
}

// ---- wiring ----------------------------------------------------------------

el.mode.addEventListener('change', applyMode);
el.internetSave.addEventListener('click', onSaveKey);
el.internetShow.addEventListener('click', onShowKey);
el.hostStart.addEventListener('click', onHostStart);
el.hostStop.addEventListener('click', ignoreRefusal(onHostStop));
el.connectForm.addEventListener('submit', onConnect);
el.disconnect.addEventListener('click', ignoreRefusal(onDisconnect));
for (const value of [el.hostAddress, el.hostId, el.hostCode]) value.addEventListener('click', selectWhole);

const image = el.screen;
image.addEventListener('mousemove', onMouseMove);
image.addEventListener('mousedown', onMouseDown);
image.addEventListener('mouseup', onMouseUp);
image.addEventListener('contextmenu', (e) => e.preventDefault());
image.addEventListener('dragstart', (e) => e.preventDefault());
image.addEventListener('wheel', onWheel, { passive: false });
image.addEventListener('keydown', (e) => onKey(e, true));
image.addEventListener('keyup', (e) => onKey(e, false));
image.addEventListener('mouseleave', sendRelease);
image.addEventListener('blur', sendRelease);
window.addEventListener('blur', sendRelease);
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden') sendRelease();
});
el.sendText.addEventListener('click', onSendText);
el.release.addEventListener('click', sendRelease);

applyMode();
clearScreen();
pollLoop();
