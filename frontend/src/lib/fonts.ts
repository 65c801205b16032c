// Each stack leads with the Linux face the bootstrap installs from Debian, so the five differ there;
// the macOS names after it are not installed on Linux and lead on the Mac.
export const READING_FONTS = [
  { name: '苹方黑体 · 无衬线', stack: '"Noto Sans CJK SC", -apple-system, BlinkMacSystemFont, "PingFang SC", sans-serif' },
  { name: '宋体 · 衬线', stack: '"Noto Serif CJK SC", "Songti SC", serif' },
  { name: '霞鹜文楷 · 开源', stack: '"LXGW WenKai", "LXGW WenKai Screen", "Kaiti SC", serif' },
  { name: '楷体 · 手写', stack: '"AR PL UKai CN", "Kaiti SC", "STKaiti", serif' },
  { name: '圆体 · 亲和', stack: '"Quicksand", "WenQuanYi Micro Hei", "Yuanti SC", "PingFang SC", sans-serif' },
];
