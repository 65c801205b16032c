// Which format tool the editor shows, and the order the settings button steps through them.

export type FmtMode = 'edge' | 'bubble' | 'slide' | 'kbd';

export const FMT_MODE_LABELS: Record<FmtMode, string> = {
  edge: '左缘悬停',
  bubble: '选区气泡',
  slide: '贴缘滑入',
  kbd: '键位提示',
};

const ORDER: FmtMode[] = ['edge', 'bubble', 'slide', 'kbd'];

/** The next mode; a stored value that is none of them starts the round again. */
export function nextFmtMode(mode: string): FmtMode {
  const i = ORDER.indexOf(mode as FmtMode);
  return ORDER[(i + 1) % ORDER.length];
}

/** The label of a mode; a stored value that is none of them shows as the key hint it draws. */
export const fmtModeLabel = (mode: string): string => FMT_MODE_LABELS[mode as FmtMode] ?? FMT_MODE_LABELS.kbd;
