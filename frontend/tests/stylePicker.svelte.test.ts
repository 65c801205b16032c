import { afterEach, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import StylePicker from '../src/components/StylePicker.svelte';

let picker: ReturnType<typeof mount> | undefined;
afterEach(() => {
  if (picker) unmount(picker);
  picker = undefined;
  document.body.innerHTML = '';
});

const press = (el: Element) => el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));

it('the style list stays for presses on itself and closes on a press elsewhere, such as the start of a drag in the editor', () => {
  const target = document.body.appendChild(document.createElement('div'));
  picker = mount(StylePicker, { target, props: { value: '', onPick: () => {} } });
  flushSync();
  const pop = () => target.querySelector('.pv-style-pop')!;

  target.querySelector<HTMLElement>('.pv-style-btn')!.click();
  flushSync();
  expect(pop().classList.contains('open')).toBe(true);

  const head = target.querySelector<HTMLElement>('.group-head')!;
  press(head);
  head.click();
  flushSync();
  expect(pop().classList.contains('open')).toBe(true);

  press(document.body.appendChild(document.createElement('div')));
  flushSync();
  expect(pop().classList.contains('open')).toBe(false);
});
