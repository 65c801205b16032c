// Office programs put conditional comments, style sheets and their own "mso-" declarations on the
// clipboard; none of it means anything in Markdown and some of it would come through as text.

/** True when the HTML came from an office program. */
export const isOfficeHtml = (html: string): boolean => /mso-|urn:schemas-microsoft-com/i.test(html);

export function cleanWordHtml(html: string): string {
  return html
    .replace(/<!--\[if[\s\S]*?endif\]-->/gi, '')
    .replace(/<\?xml[\s\S]*?\?>/gi, '')
    .replace(/<(meta|link)\b[^>]*>/gi, '')
    .replace(/<style\b[^>]*>[\s\S]*?<\/style>/gi, '')
    .replace(/\sstyle\s*=\s*(["'])([\s\S]*?)\1/gi, (_all, quote: string, value: string) => {
      const kept = value
        .replace(/;?\s*mso-[^;]*/gi, '')
        .replace(/^[\s;]+|[\s;]+$/g, '');
      return kept === '' ? '' : ` style=${quote}${kept}${quote}`;
    })
    .replace(/\s+class\s*=\s*(""|'')/gi, '');
}
