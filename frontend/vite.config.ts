import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { readFileSync } from 'node:fs';

// Typeset formulas kept from an earlier start hold only for the KaTeX that made them.
const katexVersion: string = JSON.parse(readFileSync(new URL('node_modules/katex/package.json', import.meta.url), 'utf8')).version;

export default defineConfig({
  plugins: [svelte()],
  base: '/',
  define: { __KATEX_VERSION__: JSON.stringify(katexVersion) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // KaTeX's fonts must ship as files: the page's policy allows data: fonts, but the
    // export reads them back from the page's own style sheet.
    assetsInlineLimit: 0,
    target: 'es2022',
    chunkSizeWarningLimit: 2000,
    // The web view fetched a preloaded chunk twice, once for the preload and again for the import
    // itself: a lazy chunk is fetched by its import alone (its style sheets still load first).
    modulePreload: false,
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.ts'],
    // Property tests over hundreds of steps take seconds on a loaded two-core machine.
    testTimeout: 30000,
    // The export's fallback style reads this sheet as text.
    css: { include: [/preview-styles\.css/] },
  },
});
