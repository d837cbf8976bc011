// Screenshots of the Xvfb screen: Xvfb, started with -fbdir, keeps its frame buffer in a file in XWD
// form; this turns that file into a PNG with node's own zlib, so no image tools are needed.
import fs from 'node:fs';
import zlib from 'node:zlib';

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])) >>> 0);
  return Buffer.concat([head, data, crc]);
}

// The PNG of a 24- or 32-bit TrueColor XWD image.
export function xwdToPng(xwd) {
  // The header's fields are 32-bit numbers in the writer's byte order; its size field tells which.
  const be = xwd.readUInt32BE(0) < 4096;
  const f = (i) => (be ? xwd.readUInt32BE(i * 4) : xwd.readUInt32LE(i * 4));
  const [headerSize, , format, , width, height, , byteOrder, , , , bpp, bytesPerLine] = Array.from({ length: 13 }, (_, i) => f(i));
  const [redMask, greenMask, blueMask] = [f(14), f(15), f(16)];
  const ncolors = f(19);
  if (format !== 2 || (bpp !== 32 && bpp !== 24)) throw new Error(`unexpected XWD image (format ${format}, ${bpp} bits)`);
  const start = headerSize + ncolors * 12;
  const shift = (mask) => 31 - Math.clz32(mask & -mask);
  const [rs, gs, bs] = [shift(redMask), shift(greenMask), shift(blueMask)];
  const step = bpp / 8;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = start + y * bytesPerLine;
    const out = y * (width * 3 + 1);
    raw[out] = 0;
    for (let x = 0; x < width; x++) {
      const at = row + x * step;
      let pixel = 0;
      for (let k = 0; k < step; k++) {
        const byte = xwd[at + (byteOrder === 0 ? k : step - 1 - k)];
        pixel |= byte << (8 * k);
      }
      pixel >>>= 0;
      raw[out + 1 + x * 3] = (pixel & redMask) >>> rs;
      raw[out + 2 + x * 3] = (pixel & greenMask) >>> gs;
      raw[out + 3 + x * 3] = (pixel & blueMask) >>> bs;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;   // bits per channel
  ihdr[9] = 2;   // RGB
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// Writes the current screen of the Xvfb whose -fbdir is `fbdir` as a PNG.
export function screenshot(fbdir, file) {
  fs.writeFileSync(file, xwdToPng(fs.readFileSync(`${fbdir}/Xvfb_screen0`)));
}
