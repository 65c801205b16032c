// Stand-in page until the front end's build output is embedded: it closes the window when asked to.
const bridge = window.__scrivlane;
bridge.listen('scrivlane://close-requested', () => bridge.invoke('window_destroy', {}));
bridge.listen('scrivlane://menu-action', (id) => {
  if (id === 'quit') bridge.invoke('window_close', {});
});
bridge.ready();
