// What the page shows when it loads: document, elements, texts and attributes.
import assert from 'node:assert/strict';
import { pageTest } from '../support/fixture.mjs';
import { FRAME, snapshotOf } from '../support/page-harness.mjs';

pageTest('the document is the program\'s page', async (ui) => {
  const doc = await ui.page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    title: document.title,
    viewport: document.querySelector('meta[name="viewport"]').content,
    scriptType: document.querySelector('script[src]').type,
    stylesheets: document.styleSheets.length,
  }));
  assert.deepEqual(doc, {
    lang: 'pt-BR',
    charset: 'UTF-8',
    title: 'Lumora',
    viewport: 'width=device-width, initial-scale=1.0',
    scriptType: 'module',
    stylesheets: 1,
  });
});

pageTest('the pill shows "Lumora" until the first snapshot names the version',
  { answers: { snapshot: { hold: true } } }, async (ui) => {
    const pill = () => ui.page.evaluate(() => document.querySelector('#version').parentElement.textContent);
    assert.equal(await pill(), 'Lumora · Internet e rede local · sessão cifrada');
    await ui.setAnswer('snapshot', { value: snapshotOf() });
    await ui.release('snapshot', { value: snapshotOf() });
    await ui.waitForText('version', 'Kestro 0.4.0');
    assert.equal(await pill(), 'Kestro 0.4.0 · Internet e rede local · sessão cifrada');
  });

const TEXTS = [
  ['.brand', 'Lumora'],
  ['label[for="connection-mode"]', 'Como conectar'],
  ['#internet-settings p.hint', 'Kestro restrito. Ative uma vez em cada PC com a mesma chave do kestro.'],
  ['#internet-save', 'Salvar chave'],
  ['#internet-show', 'Mostrar chave salva'],
  ['#host-start', 'Compartilhar tela'],
  ['#host-stop', 'Parar compartilhamento'],
  ['label[for="address"]', 'Endereço do hospedeiro na rede local'],
  ['label[for="device-id"]', 'ID'],
  ['label[for="access-code"]', 'Código de acesso'],
  ['label[for="quality"]', 'Prioridade ao conectar'],
  ['#connect', 'Conectar'],
  ['#disconnect', 'Desconectar'],
  ['#placeholder strong', 'Sua sessão aparecerá aqui'],
  ['#placeholder p', 'Abra esta versão do Lumora nos dois PCs. Selecione Internet em ambos para usar redes '
    + 'diferentes. No hospedeiro, compartilhe a tela; aqui, informe o ID e código exibidos por ele.'],
  ['#send-text', 'Enviar texto'],
  ['#release', 'Soltar teclas'],
];

// Texts that are not an element's whole content.
const CONTAINED = [
  'Compartilhar este computador',
  'Quem receber o ID e código poderá ver o monitor principal e controlar mouse e teclado enquanto o '
    + 'compartilhamento estiver ativo.',
  'Autorizo compartilhar minha tela e o controle.',
  'Acessar outro computador',
  'Clique na imagem para controlar. Esc libera o foco. Ao sair da imagem, teclas e botões são soltos. '
    + 'Sem acesso à tela de UAC ou a aplicativos elevados.',
];

pageTest('every fixed text is the program\'s own', async (ui, t) => {
  for (const [selector, text] of TEXTS) {
    await t.test(selector, async () => {
      assert.equal(await ui.page.locator(selector).evaluate((node) => node.textContent.trim()), text);
    });
  }
  const body = await ui.page.evaluate(() => document.body.textContent.replace(/\s+/g, ' '));
  for (const text of CONTAINED) assert.ok(body.includes(text), text);
  const credentialLabels = await ui.page.evaluate(() => [...document.querySelectorAll('#credentials > *')]
    .map((node) => [node.tagName, node.id, node.tagName === 'CODE' ? '' : node.textContent]));
  assert.deepEqual(credentialLabels, [
    ['SPAN', '', 'Conexão'], ['CODE', 'host-address', ''],
    ['SPAN', '', 'ID'], ['CODE', 'host-id', ''],
    ['SPAN', '', 'Código de acesso'], ['CODE', 'host-code', ''],
  ]);
});

pageTest('the selects offer their options with em dashes, the first chosen', async (ui) => {
  const options = (id) => ui.$(id).evaluate((node) => ({
    value: node.value,
    options: [...node.options].map((o) => [o.value, o.textContent]),
  }));
  assert.deepEqual(await options('connection-mode'), {
    value: 'internet',
    options: [['internet', 'Internet \u2014 redes diferentes'], ['lan', 'Rede local \u2014 mesma rede']],
  });
  assert.deepEqual(await options('quality'), {
    value: 'fast',
    options: [['fast', 'Mais r\u00e1pido \u2014 imagem reduzida'], ['balanced', 'Equilibrado \u2014 mais defini\u00e7\u00e3o']],
  });
});

const FIELDS = [
  ['internet-key', { type: 'password', placeholder: 'Chave de ativação do kestro', autocomplete: 'off', spellcheck: 'false' }],
  ['address', { placeholder: '192.168.0.20:47799', autocomplete: 'off' }],
  ['device-id', { placeholder: '123 456 789', required: '', autocomplete: 'off', inputmode: 'numeric' }],
  ['access-code', { placeholder: 'XJ2QK9', maxlength: '6', required: '', autocomplete: 'off', spellcheck: 'false' }],
  ['text', { placeholder: 'Texto para enviar, inclusive acentos', maxlength: '256' }],
  ['screen', { tabindex: '0', draggable: 'false', alt: 'Tela do computador remoto', hidden: '' }],
  ['metrics', { 'aria-live': 'polite' }],
  ['consent', { type: 'checkbox' }],
  ['connect', { type: 'submit' }],
  ['disconnect', { type: 'button' }],
  ['host-stop', { hidden: '' }],
  ['credentials', { hidden: '' }],
];

pageTest('fields and controls carry their attributes', async (ui, t) => {
  for (const [id, attributes] of FIELDS) {
    await t.test(id, async () => {
      const actual = await ui.$(id).evaluate((node, names) => Object.fromEntries(
        names.map((name) => [name, node.getAttribute(name)])), Object.keys(attributes));
      assert.deepEqual(actual, attributes);
    });
  }
  assert.equal(await ui.$('access-code').evaluate((node) => getComputedStyle(node).textTransform), 'uppercase');
  assert.equal(await ui.$('connect-form').evaluate((node) => node.tagName), 'FORM');
  assert.deepEqual(await ui.page.evaluate(() => ['disconnect', 'address', 'device-id', 'access-code', 'quality', 'connect']
    .map((id) => document.getElementById(id).form?.id)), Array(6).fill('connect-form'));
});

pageTest('starting with no share and no key: Internet mode, key block shown, no image', async (ui) => {
  await ui.waitForText('version', 'Kestro 0.4.0');
  assert.deepEqual(await ui.props({
    mode: 'connection-mode.value',
    keyBlockHidden: 'internet-settings.hidden',
    addressHidden: 'lan-address.hidden',
    addressRequired: 'address.required',
    screenHidden: 'screen.hidden',
    placeholderHidden: 'placeholder.hidden',
    credentialsHidden: 'credentials.hidden',
    hostStartHidden: 'host-start.hidden',
    consent: 'consent.checked',
  }), {
    mode: 'internet',
    keyBlockHidden: false,
    addressHidden: true,
    addressRequired: false,
    screenHidden: true,
    placeholderHidden: false,
    credentialsHidden: true,
    hostStartHidden: false,
    consent: false,
  });
  assert.equal(await ui.$('lan-address').isVisible(), false);
  assert.equal(await ui.$('internet-key').isVisible(), true);
});

pageTest('the image fits the stage with its proportions kept', async (ui) => {
  const large = `data:image/svg+xml,${encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="3840" height="2160"><rect width="3840" height="2160"/></svg>')}`;
  await ui.setSnapshot({ viewer: { message: 'Conectado', connected: true } });
  await ui.queueAnswers('latest_frame', [{ value: large }]);
  await ui.waitFor(() => !document.getElementById('screen').hidden
    && document.getElementById('screen').naturalWidth === 3840);
  const [box, stage] = await ui.page.evaluate(() => ['screen', 'stage'].map((id) => {
    const { width, height } = document.getElementById(id).getBoundingClientRect();
    return { width, height };
  }));
  assert.ok(box.width <= stage.width && box.height <= stage.height, JSON.stringify({ box, stage }));
  assert.ok(box.width >= stage.width - 4 || box.height >= stage.height - 4, 'scaled down to fit, not further');
  assert.ok(Math.abs(box.width / box.height - 3840 / 2160) < 0.01, JSON.stringify(box));
  assert.ok(stage.height >= 360);
  // A small picture keeps its own size.
  await ui.queueAnswers('latest_frame', [{ value: FRAME }]);
  await ui.waitFor(() => document.getElementById('screen').naturalWidth === 800);
  assert.deepEqual((({ width, height }) => ({ width, height }))(await ui.screenBox()), { width: 800, height: 500 });
  assert.equal(await ui.$('screen').evaluate((node) => getComputedStyle(node).cursor), 'crosshair');
  await ui.$('screen').focus();
  assert.notEqual(await ui.$('screen').evaluate((node) => getComputedStyle(node).outlineStyle), 'none');
  assert.equal(await ui.$('screen').evaluate((node) => getComputedStyle(node).userSelect), 'none');
});

pageTest('a narrow window keeps every card usable', { viewport: { width: 960, height: 600 } }, async (ui) => {
  const sidebar = await ui.page.locator('.sidebar').evaluate((node) => node.getBoundingClientRect().width);
  assert.equal(sidebar, 290);
  for (const id of ['internet-save', 'host-start', 'connect', 'send-text']) {
    await ui.$(id).scrollIntoViewIfNeeded();
    assert.equal(await ui.$(id).isVisible(), true, id);
  }
});
