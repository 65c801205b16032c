// End-to-end in the real window: a window set to the dark scheme starts dark. The page takes the
// scheme before the page's code is mounted, and no frame until the reopened note shows is light.
// Usage: node e2e/start_scheme.test.mjs <path to the scrivlane binary>
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, runApp, tempHome, windowTestArgs } from './harness.mjs';

const { binary } = windowTestArgs('start scheme e2e');

const home = tempHome();
const file = join(home.docs, 'reopened.md');
writeFileSync(file, '# A note reopened\n\nIn the dark.\n');

const page = `
  localStorage.setItem('scrivlane-last', ${JSON.stringify(file)});
  localStorage.setItem('scrivlane-schemePref', '"dark"');
  // Whether the page held any of its code's elements when it first took its scheme.
  let mountedWhenThemed = null;
  const frames = [];
  new MutationObserver((_, observer) => {
    if (!document.documentElement?.dataset.theme) return;
    observer.disconnect();
    mountedWhenThemed = (document.getElementById('app')?.childElementCount ?? 0) > 0;
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-theme'] });
  const watch = () => requestAnimationFrame(() => {
    frames.push(document.documentElement.dataset.theme ?? 'none');
    if (!document.querySelector('.md-block')) watch();
  });
  window.addEventListener('DOMContentLoaded', async () => {
    watch();
    try {
      await until(() => document.querySelector('.md-block') && mountedWhenThemed !== null);
      report({ step: 'shown', mountedWhenThemed, theme: document.documentElement.dataset.theme, frames, bodyBackground: getComputedStyle(document.body).backgroundColor });
    } catch (e) {
      report({ step: 'failed', message: String(e && e.stack || e) });
    }
    await finish();
  });
`;

const { check, conclude, ranThrough } = checklist();
const result = await runApp({ binary, home, pageScript: page });
const by = ranThrough(result, home, 'start scheme e2e');
const shown = by('shown');
check(shown && shown.mountedWhenThemed === false && shown.theme === 'dark', `the page is dark before its code is mounted (mounted then: ${shown?.mountedWhenThemed})`);
check(shown && shown.frames.length > 0 && shown.frames.every((t) => t === 'dark'), `every frame until the note shows is dark (${JSON.stringify(shown?.frames)})`);
check(shown && shown.bodyBackground === 'rgb(28, 28, 30)', `on the dark ground (${shown?.bodyBackground})`);
conclude(home, result.stderr);
