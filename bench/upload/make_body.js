'use strict';
// Writes the benchmark's multipart/form-data body: a few text fields and
// one large file of random bytes, BYTES long in all (512 MiB by default),
// as a browser would send it. Beside it, BODY.json describes the body for
// the driver: boundary, fields, the file's field and name, its length and
// its SHA-256.
//
// Usage: node make_body.js BODY [BYTES]

const crypto = require('node:crypto');
const fs = require('node:fs');

const CHUNK = 1 << 20;

function fieldPart(boundary, name, value) {
  return `--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`;
}

function main() {
  const [bodyPath, bytesText] = process.argv.slice(2);
  if (!bodyPath) {
    console.error('usage: node make_body.js BODY [BYTES]');
    process.exit(2);
  }
  const totalBytes = Number(bytesText || 512 * 1024 * 1024);
  const boundary = `----NorvaBenchBoundary${crypto.randomBytes(12).toString('hex')}`;
  const fields = { title: 'Quarterly archive', note: 'Z\u00fcrich \u2603 upload', owner: 'bench' };
  const file = { field: 'archive', name: 'archive.bin' };

  let head = '';
  for (const [name, value] of Object.entries(fields)) head += fieldPart(boundary, name, value);
  head +=
    `--${boundary}\r\nContent-Disposition: form-data; name="${file.field}"; filename="${file.name}"\r\n` +
    'Content-Type: application/octet-stream\r\n\r\n';
  const tail = `\r\n--${boundary}--\r\n`;
  const headBytes = Buffer.from(head, 'utf8');
  const tailBytes = Buffer.from(tail, 'utf8');
  const fileBytes = totalBytes - headBytes.length - tailBytes.length;
  if (fileBytes <= 0) throw new Error(`a body of ${totalBytes} bytes leaves no room for the file`);

  const out = fs.openSync(bodyPath, 'w');
  fs.writeSync(out, headBytes);
  const hash = crypto.createHash('sha256');
  const chunk = Buffer.alloc(CHUNK);
  for (let left = fileBytes; left > 0; ) {
    const part = chunk.subarray(0, Math.min(CHUNK, left));
    crypto.randomFillSync(part);
    hash.update(part);
    fs.writeSync(out, part);
    left -= part.length;
  }
  fs.writeSync(out, tailBytes);
  fs.closeSync(out);

  const description = { boundary, totalBytes, fields, file: { ...file, bytes: fileBytes, sha256: hash.digest('hex') } };
  fs.writeFileSync(`${bodyPath}.json`, JSON.stringify(description, null, 2) + '\n');
}

main();
