// The workspace listing the tree shows. Refreshes asked for while one is under way run once
// more after it, so a burst of changes costs two listings, and the newest state wins.
import * as native from '../bridge';
import type { VaultNote } from '../types';

export class Listing {
  notes = $state.raw<VaultNote[]>([]);
  private running: Promise<void> | null = null;
  private again = false;

  /** Reads the listing again; a failure keeps the previous one. */
  refresh(): Promise<void> {
    if (this.running) {
      this.again = true;
      return this.running;
    }
    this.running = (async () => {
      do {
        this.again = false;
        try {
          this.notes = await native.vaultList();
        } catch {
          /* the previous list stays */
        }
      } while (this.again);
      this.running = null;
    })();
    return this.running;
  }
}
