// End-to-end in the real window with a model server on 127.0.0.1, as a user: the assistant switched
// on in its settings (privacy confirmation, provider, key, endpoint and model typed, the check
// passed, the settings file written); then a sentence selected with the mouse, "polish" streaming
// the server's answer into the drawer piece by piece, Done putting it in place of the sentence, and
// the saved file holding it.
// Screenshots go to $SCRIVLANE_E2E_SHOTS when it names a folder.
// Usage: node e2e/ai_assistant.test.mjs <path to the scrivlane binary>
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, findBinary, pagePointer, runApp, screenshot, tempHome } from './harness.mjs';
import { RESULT, startMockProvider } from '../tests/mockProvider.mjs';

const binary = findBinary(process.argv[2]);
if (!binary) {
  console.error('ai e2e: no scrivlane binary given or built');
  process.exit(1);
}

// Slower with screenshots: the screen shows a frame a moment after the page drew it.
const provider = await startMockProvider({ slowMs: process.env.SCRIVLANE_E2E_SHOTS ? 1000 : 300 });
const home = tempHome();
const sentence = '今天早上的阳光照在窗台上面了';
const original = `# 晨记\n\n${sentence}\n\n末段。\n`;
const file = join(home.docs, 'polish.md');
writeFileSync(file, original);
const byokFile = join(home.env.XDG_DATA_HOME, 'com.scrivlane.desktop', 'byok.json');
const KEY = 'sk-e2e-7c1f';

const shots = process.env.SCRIVLANE_E2E_SHOTS;
const env = shots ? { GSK_RENDERER: 'cairo' } : {};

// With screenshots wanted, the page waits after asking for one, so the screen shows that moment.
const page = `
  const shotPause = () => sleep(${shots ? 1500 : 0});
  localStorage.setItem('scrivlane-last', ${JSON.stringify(file)});
  let pointer = null;
  window.addEventListener('mousemove', (e) => (pointer = { x: e.clientX, y: e.clientY }));
  const centre = (el) => { const r = el.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; };
  const $ = (sel) => document.querySelector(sel);
  // A click, then the page waits for what it should bring about.
  // The settings popover scrolls: what is below its fold is scrolled to first, as a user would.
  const press = async (sel, done) => {
    $(sel).scrollIntoView({ block: 'nearest' });
    await sleep(100);
    report({ step: 'click', at: centre($(sel)) });
    await until(done, 10000);
    await sleep(150);
  };
  const type = async (sel, text) => { await press(sel, () => document.activeElement === $(sel)); report({ step: 'type', text }); await until(() => $(sel).value === text, 20000); };
  const settled = () => Math.abs($('.ai-drawer').getBoundingClientRect().right - window.innerWidth) < 1;
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      const line = await until(() => [...document.querySelectorAll('.cm-line')].find((l) => l.textContent === ${JSON.stringify(sentence)}), 20000);
      await sleep(500);
      report({ step: 'calibrate' });
      await until(() => pointer);
      report({ step: 'calibrated', ...pointer });

      await press('.rail-btn[data-action="settings"]', () => $('.sys-pop.open .ai-section'));
      await press('.ai-section .fold-hit', () => $('.ai-section .sw'));
      await press('.ai-section .sw', () => $('.ai-confirm'));
      const confirmText = $('.ai-confirm p').textContent;
      await press('.ai-confirm .primary', () => !$('.ai-confirm') && $('.ai-section .sw.on'));
      await press('.ai-subfold', () => $('.ai-field select'));
      await press('.ai-field select', () => document.activeElement === $('.ai-field select'));
      report({ step: 'keys', keys: ['Down', 'Down', 'Down', 'Return'] });
      await until(() => $('.ai-field select').value === 'openai_compat', 10000);
      await type('input[type="password"]', ${JSON.stringify(KEY)});
      await type('.ai-field input[placeholder^="https"]', ${JSON.stringify(provider.origin)});
      await type('.ai-field input[placeholder^="如"]', 'slow');
      await press('.ai-verify button', () => $('.verify-st.ok'));
      report({ step: 'shot', name: 'settings', confirmText, status: $('.verify-st').textContent, keyShown: $('input[type="password"]') !== null });
      await shotPause();
      await press('.rail-btn[data-action="settings"]', () => !$('.sys-pop.open'));

      const r = line.getBoundingClientRect();
      // Dragged from past the line's last character to before its first: the whole sentence.
      const range = document.createRange();
      range.selectNodeContents(line);
      const text = range.getBoundingClientRect();
      report({ step: 'select', from: { x: text.right + 6, y: r.y + r.height / 2 }, to: { x: text.left - 3, y: r.y + r.height / 2 } });
      report({ step: 'progress', at: 'selecting' });
      const drawer = await until(() => document.querySelector('.ai-drawer.open'));
      // The drawer opens with the first bit of the drag; the selection grows until the button is up.
      await until(() => drawer.querySelector('.ai-selection').value === ${JSON.stringify(sentence)}, 5000).catch(() => undefined);
      const selected = drawer.querySelector('.ai-selection').value;
      report({ step: 'drawer', selected, pressed: drawer.querySelector('.ai-actions .on')?.textContent });
      // Clicked once it has slid fully in.
      await until(settled);
      await sleep(200);
      report({ step: 'click', at: centre(drawer.querySelector('.ai-send')) });
      await until(() => drawer.querySelector('.ai-cursor'));
      await until(() => drawer.querySelector('.ai-draft').textContent.length > 3);
      const partial = drawer.querySelector('.ai-draft').textContent.replace('▍', '');
      report({ step: 'shot', name: 'streaming', partial, caption: drawer.querySelector('.ai-result .ai-caption').textContent,
               send: drawer.querySelector('.ai-send').textContent });
      await shotPause();
      const accept = await until(() => drawer.querySelector('.ai-accept'), 20000);
      await sleep(300);
      report({ step: 'shot', name: 'result', draft: drawer.querySelector('.ai-draft').textContent,
               error: drawer.querySelector('.ai-error')?.textContent ?? null });
      await shotPause();
      report({ step: 'click', at: centre(accept) });
      await until(() => !document.querySelector('.ai-drawer.open'));
      await sleep(2000);
      report({ step: 'shot', name: 'applied', editor: document.querySelector('.cm-content').innerText,
               stored: Object.keys(localStorage).map((k) => localStorage.getItem(k)).join('\\n') });
      await shotPause();
    } catch (e) {
      report({ step: 'shot', name: 'failed' });
      await shotPause();
      report({ step: 'failed', message: String(e && e.message || e) + ' at ' + String(e && e.stack) });
    }
    await finish();
  });
`;

const { check, conclude, ranThrough } = checklist();
const pointer = pagePointer();
const { xdo, at } = pointer;
const onLine = (line) => {
  if (pointer.handle(line)) return;
  if (line.step === 'select') {
    xdo('mousemove', '--sync', ...at(line.from), 'mousedown', '1');
    for (let i = 1; i <= 8; i++) {
      const step = { x: line.from.x + ((line.to.x - line.from.x) * i) / 8, y: line.from.y };
      xdo('sleep', '0.05', 'mousemove', '--sync', ...at(step));
    }
    xdo('mouseup', '1');
  } else if (line.step === 'shot' && shots) {
    writeFileSync(join(shots, `ai-${line.name}.png`), screenshot(pointer.target.display));
  }
};

const result = await runApp({ binary, home, pageScript: page, env, timeoutMs: 80000, onLine, onDisplay: pointer.onDisplay, onSpawn: pointer.onSpawn });
await provider.close();
if (process.env.SCRIVLANE_E2E_LINES) console.log(result.lines);
const by = ranThrough(result, home, 'ai e2e');
const shot = (name) => result.lines.find((l) => l.step === 'shot' && l.name === name);

const settings = shot('settings');
check(settings?.confirmText?.startsWith('文字默认不出本机。'), 'switching on asked for the privacy confirmation first');
check(settings?.status === '✓ 已通过' && settings?.keyShown, 'the typed credentials passed the check, the key hidden');
let stored = null;
try {
  stored = JSON.parse(readFileSync(byokFile, 'utf8'));
} catch {
  /* checked below */
}
check(stored?.provider === 'openai_compat' && stored?.apiKey === KEY && stored?.localBaseUrl === provider.origin && stored?.model === 'slow' && stored?.enabled === true,
      `the settings file holds what was typed (${JSON.stringify(stored && { ...stored, apiKey: stored.apiKey === KEY })})`);
check(by('drawer')?.selected === sentence, `the selection opened the drawer with the sentence (${by('drawer')?.selected})`);
check(by('drawer')?.pressed === '润色', 'polish is the action');
const streaming = shot('streaming');
check(streaming && streaming.partial.length < RESULT.length && RESULT.startsWith(streaming.partial), `the answer showed while it streamed (${streaming?.partial})`);
check(streaming?.caption === '结果（流式）' && streaming?.send === '生成中…', 'the drawer said it was streaming');
check(shot('result')?.draft === RESULT && shot('result')?.error === null, `the whole answer arrived (${shot('result')?.draft})`);
const [check1, request] = provider.requests;
check(check1?.body.max_tokens === 1 && check1?.body.stream === false, 'the check was a one-token request');
check(request?.path === '/v1/chat/completions' && request?.headers.authorization === 'Bearer ' + KEY, 'the page asked the server with the key, at the endpoint');
check(request?.body.stream === true && JSON.stringify(request?.body.messages).includes(sentence), 'the request streamed and carried the selection');
const expected = original.replace(sentence, RESULT);
check(shot('applied')?.editor.includes(RESULT) && !shot('applied')?.editor.includes(sentence), 'the editor shows the result in place of the sentence');
const onDisk = readFileSync(file, 'utf8');
check(onDisk === expected, `the file on disk holds it (${JSON.stringify(onDisk)})`);
check(!shot('applied')?.stored.includes(KEY), 'the key is not in local storage');
const logFile = join(home.env.XDG_STATE_HOME, 'com.scrivlane.desktop', 'scrivlane.log');
let log = '';
try {
  log = readFileSync(logFile, 'utf8');
} catch {
  /* no log file: nothing in it either */
}
check(!result.stderr.includes(KEY) && !log.includes(KEY), 'the key is not in the log');

conclude(home, result.stderr, 20);
