/** The blocks a document's first drawing mounts and typesets at once; the rest follow in groups. */
export const FIRST_BATCH = 100;
