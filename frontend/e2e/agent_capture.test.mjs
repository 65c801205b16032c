// End-to-end in the real window: with capture on, a quiet coding-agent transcript under HOME
// becomes a note in the workspace by the capture thread's first pass, while one whose note cannot
// be written is counted as failed, and the page, told by the agent-captured event, says both.
// Usage: node e2e/agent_capture.test.mjs <path to the scrivlane binary> [--screenshot out.png]
import { mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync, utimesSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, findBinary, runApp, screenshot, tempHome } from './harness.mjs';

const binary = findBinary(process.argv[2]);
if (!binary) {
  console.error('agent capture e2e: no scrivlane binary given or built');
  process.exit(1);
}
const shotAt = process.argv.indexOf('--screenshot');
const shot = shotAt > 0 ? process.argv[shotAt + 1] : null;

const home = tempHome();
const appData = join(home.env.XDG_DATA_HOME, 'com.scrivlane.desktop');
mkdirSync(appData, { recursive: true });
writeFileSync(join(appData, 'agent.json'), '{"enabled":true,"offsets":{}}');
const transcript = join(home.env.HOME, '.claude/projects/-home-me-site/5f1c7a2e.jsonl');
mkdirSync(join(transcript, '..'), { recursive: true });
writeFileSync(transcript, [
  { type: 'user', message: { role: 'user', content: 'Why is the build red?' } },
  { type: 'assistant', message: { role: 'assistant', content: [{ type: 'text', text: 'A missing semicolon in main.c.' }] } },
  { type: 'ai-title', aiTitle: 'Red build' },
].map((r) => JSON.stringify(r)).join('\n') + '\n');
// Quiet for an hour already: the first pass takes it.
const modified = new Date(Date.UTC(2026, 2, 1, 9, 15, 2));
utimesSync(transcript, modified, modified);
const note = join(home.env.HOME, 'Documents/scrivlane/AgentChat/Claude Code/2026-03-01/Red build 171502.md');
// A Codex rollout whose note cannot be written (its folder is a link leading out of the workspace):
// the page is told it failed, nothing is written outside, and it is not recorded as captured.
const rollout = join(home.env.HOME, '.codex/sessions/2026/03/01/rollout-1.jsonl');
mkdirSync(join(rollout, '..'), { recursive: true });
writeFileSync(rollout, [
  { type: 'event_msg', payload: { type: 'user_message', message: 'Ship it?' } },
  { type: 'response_item', payload: { type: 'message', role: 'assistant', content: [{ type: 'output_text', text: 'Shipped.' }] } },
].map((r) => JSON.stringify(r)).join('\n') + '\n');
utimesSync(rollout, modified, modified);
const outside = join(home.env.HOME, 'outside');
mkdirSync(outside, { recursive: true });
mkdirSync(join(home.env.HOME, 'Documents/scrivlane/AgentChat'), { recursive: true });
symlinkSync(outside, join(home.env.HOME, 'Documents/scrivlane/AgentChat/Codex'));

const page = `
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      let captured = null;
      window.__scrivlane.listen('scrivlane://agent-captured', (list) => { captured = list; });
      const toast = await until(() => {
        const t = document.querySelector('.toast.show');
        return t && t.textContent.includes('已归档') ? t.textContent : null;
      }, 40000);
      report({ step: 'toast', toast, captured });
      const row = await until(() => document.querySelector('.t-row[data-name="Red build 171502"]'), 10000).catch(() => null);
      report({ step: 'tree', path: row?.dataset.path ?? null });
      await sleep(300);
      report({ step: 'shot' });
      await sleep(700);
    } catch (e) {
      report({ step: 'failed', message: String(e && e.stack || e) });
    }
    await finish();
  });
`;

const { check, conclude, ranThrough } = checklist();

let display = null;
const result = await runApp({
  binary,
  home,
  pageScript: page,
  timeoutMs: 90000,
  onDisplay: (d) => (display = d),
  onLine: (line) => {
    if (line.step !== 'shot' || !shot) return;
    writeFileSync(shot, screenshot(display));
  },
});
const by = ranThrough(result, home, 'agent capture e2e');
const shown = by('toast');
check(shown?.toast === '已归档 1 篇对话，1 篇归档失败，稍后自动重试', `the page says what was archived and what failed (${shown?.toast})`);
check(JSON.stringify(shown?.captured) === JSON.stringify({ notes: ['AgentChat/Claude Code/2026-03-01/Red build 171502.md'], failed: 1 }),
      `the event names the note relative to the workspace (${JSON.stringify(shown?.captured)})`);
check(existsSync(note) && readFileSync(note, 'utf8') === '# Red build\n\n## 用户\n\nWhy is the build red?\n\n## Claude\n\nA missing semicolon in main.c.\n',
      'the note holds the conversation');
check(by('tree')?.path === note, `the tree shows the captured note (${by('tree')?.path})`);
const store = JSON.parse(readFileSync(join(appData, 'agent.json'), 'utf8'));
check(store.offsets[transcript] === readFileSync(transcript).length, 'the store records the size captured');
check(!(rollout in store.offsets), 'the rollout that failed is not recorded as captured');
check(readdirSync(outside).length === 0, 'nothing is written through the link leading out');
conclude(home, result.stderr);
