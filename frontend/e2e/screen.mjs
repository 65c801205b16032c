// Reads the screen of an X display as pixels, from xwd's dump (no image library needed).
import { execFile } from 'node:child_process';
import { deflateSync } from 'node:zlib';

/** The whole screen of `display`: `{ width, height, rgb(x, y) -> [r, g, b] }`. */
export function grabScreen(display) {
  return new Promise((resolve, reject) => {
    execFile('xwd', ['-root', '-silent', '-display', display], { encoding: 'buffer', maxBuffer: 1 << 27 }, (error, dump) => {
      if (error) return reject(error);
      try {
        resolve(parseXwd(dump));
      } catch (e) {
        reject(e);
      }
    });
  });
}

/** A ZPixmap dump of 24 or 32 bits per pixel with true colour, as xwd writes for a 24-bit screen. */
export function parseXwd(dump) {
  const field = (i) => dump.readUInt32BE(i * 4);
  const [headerSize, format, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [0, 2, 4, 5, 7, 11, 12].map(field);
  const [redMask, greenMask, blueMask, colours] = [14, 15, 16, 19].map(field);
  if (format !== 2 || (bitsPerPixel !== 24 && bitsPerPixel !== 32)) {
    throw new Error(`xwd: format ${format} with ${bitsPerPixel} bits per pixel is not read here`);
  }
  const bytes = bitsPerPixel / 8;
  const start = headerSize + colours * 12;
  const channel = (value, mask) => Math.round((((value & mask) >>> ctz(mask)) * 255) / (mask >>> ctz(mask)));
  return {
    width,
    height,
    rgb(x, y) {
      const at = start + y * bytesPerLine + x * bytes;
      const value = byteOrder === 0 ? dump.readUIntLE(at, bytes) : dump.readUIntBE(at, bytes);
      return [channel(value, redMask), channel(value, greenMask), channel(value, blueMask)];
    },
  };
}

const ctz = (mask) => 31 - Math.clz32(mask & -mask);

/** A PNG of the region `{x, y, width, height}` of a grabbed screen, for a person to look at. */
export function pngOf(screen, { x = 0, y = 0, width = screen.width, height = screen.height } = {}) {
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let j = 0; j < height; j++) {
    const at = j * (1 + width * 3);
    for (let i = 0; i < width; i++) rows.set(screen.rgb(x + i, y + j), at + 1 + i * 3);
  }
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const size = Buffer.alloc(4);
    size.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([size, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
  }
  return ~c >>> 0;
}
