// SPDX-License-Identifier: MIT
// A 16-bit stereo PCM WAV file: the 44-byte header `ombrel render` writes,
// then the frames.

export const WAV_HEADER_BYTES = 44;

export function wavHeader(rate, frames) {
  const header = new DataView(new ArrayBuffer(WAV_HEADER_BYTES));
  const text = (offset, s) => { for (let i = 0; i < 4; ++i) header.setUint8(offset + i, s.charCodeAt(i)); };
  text(0, 'RIFF');
  header.setUint32(4, 36 + frames * 4, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true); // PCM
  header.setUint16(22, 2, true); // channels
  header.setUint32(24, rate, true);
  header.setUint32(28, rate * 4, true);
  header.setUint16(32, 4, true); // bytes per frame
  header.setUint16(34, 16, true);
  text(36, 'data');
  header.setUint32(40, frames * 4, true);
  return header.buffer;
}
