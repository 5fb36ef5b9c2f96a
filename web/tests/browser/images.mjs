// Images the browser tests serve as album art.
import { deflateSync } from "node:zlib";

/** A square PNG of a soft diagonal gradient from one colour to another, with a glow near its top left. */
export function coverPng(size, [r0, g0, b0], [r1, g1, b1]) {
  const table = new Int32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c;
  });
  const crc = (bytes) => {
    let c = -1;
    for (const b of bytes) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), 8 + data.length);
    return out;
  };
  const rows = Buffer.alloc(size * (1 + size * 3));
  for (let y = 0; y < size; y++) {
    const row = y * (1 + size * 3);
    for (let x = 0; x < size; x++) {
      const t = (x + y) / (2 * (size - 1));
      const glow = Math.max(0, 1 - Math.hypot(x - size * 0.3, y - size * 0.35) / (size * 0.55)) * 60;
      const at = row + 1 + x * 3;
      rows[at] = Math.min(255, r0 + (r1 - r0) * t + glow);
      rows[at + 1] = Math.min(255, g0 + (g1 - g0) * t + glow);
      rows[at + 2] = Math.min(255, b0 + (b1 - b0) * t + glow);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
