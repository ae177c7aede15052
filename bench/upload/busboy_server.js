'use strict';
// The benchmark's peer: a Node.js HTTP server that parses a posted
// multipart/form-data body with busboy and writes each file, streamed, into
// OUT_FOLDER under its client name. It answers, once every file is on disk,
// with "FILES NAME BYTES FIELDS" (the last file's name and length), the
// answer of the Norva page too.
//
// Usage: node busboy_server.js OUT_FOLDER
// Prints "listening on http://127.0.0.1:PORT/" when it is ready; SIGTERM
// stops it.

const busboy = require('busboy');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const outFolder = process.argv[2];

function receive(request, response) {
  const parser = busboy({ headers: request.headers });
  const writes = [];
  let fields = 0;
  let last = { name: '', bytes: 0 };
  parser.on('field', () => ++fields);
  parser.on('file', (field, stream, info) => {
    const saved = { name: path.basename(info.filename), bytes: 0 };
    last = saved;
    stream.on('data', (chunk) => (saved.bytes += chunk.length));
    const out = fs.createWriteStream(path.join(outFolder, saved.name));
    writes.push(new Promise((resolve, reject) => out.on('finish', resolve).on('error', reject)));
    stream.pipe(out);
  });
  parser.on('close', () => {
    Promise.all(writes).then(
      () => response.end(`${writes.length} ${last.name} ${last.bytes} ${fields}`),
      (error) => {
        response.statusCode = 500;
        response.end(String(error));
      },
    );
  });
  parser.on('error', (error) => {
    response.statusCode = 400;
    response.end(String(error));
  });
  request.pipe(parser);
}

const server = http.createServer((request, response) => {
  if (request.method !== 'POST') {
    response.statusCode = 405;
    response.end();
    return;
  }
  receive(request, response);
});
server.requestTimeout = 0;
server.listen(0, '127.0.0.1', () => console.log(`listening on http://127.0.0.1:${server.address().port}/`));
process.on('SIGTERM', () => server.close(() => process.exit(0)));
