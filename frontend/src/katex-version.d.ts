/** The version of the KaTeX package the page is built with (`vite.config.ts`). */
declare const __KATEX_VERSION__: string;
