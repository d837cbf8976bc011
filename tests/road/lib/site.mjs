// The maker's web site and file host on loopback over TLS, as the program reaches them through the fixed
// host names: the download page (whose redirect names the newest version), the release feed, each
// version's release.json and release zip (byte ranges). Every request is logged, and zip requests can
// be held back so a test can look at the page while a download is under way.
import crypto from 'node:crypto';
import https from 'node:https';
import zlib from 'node:zlib';

export const SITE = 'zorvane.ai';
export const FILES = 'files.zorvane.ai';
export const SLOT = 'vr_transit_morvil';

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

function u16(n) { const b = Buffer.alloc(2); b.writeUInt16LE(n); return b; }
function u32(n) { const b = Buffer.alloc(4); b.writeUInt32LE(n >>> 0); return b; }

// A zip of the given entries: text-like content deflated, the rest stored. Answers the zip and each
// entry's bytes in it ({name, first, last}, local header included).
export function makeZip(entries) {
  const spans = [];
  const parts = [];
  const central = [];
  let offset = 0;
  for (const { name, data } of entries) {
    const packed = zlib.deflateRawSync(data);
    const deflate = packed.length < data.length;
    const body = deflate ? packed : data;
    const crc = zlib.crc32(data);
    const nameBytes = Buffer.from(name, 'utf8');
    const fields = Buffer.concat([u16(20), u16(0x800), u16(deflate ? 8 : 0), u16(0), u16(0x21), u32(crc),
      u32(body.length), u32(data.length), u16(nameBytes.length), u16(0)]);
    const local = Buffer.concat([u32(0x04034b50), fields, nameBytes]);
    central.push(Buffer.concat([u32(0x02014b50), u16(20), fields, u16(0), u16(0), u16(0), u32(0), u32(offset), nameBytes]));
    parts.push(local, body);
    spans.push({ name, first: offset, last: offset + local.length + body.length - 1 });
    offset += local.length + body.length;
  }
  const dir = Buffer.concat(central);
  const end = Buffer.concat([u32(0x06054b50), u16(0), u16(0), u16(entries.length), u16(entries.length),
    u32(dir.length), u32(offset), u16(0)]);
  return { zip: Buffer.concat([...parts, dir, end]), spans };
}

export class MakerSite {
  // tls: {cert, key} in PEM for the fixed host names.
  constructor(tls) {
    this.tls = tls;
    this.releases = new Map();  // version -> {record, recordText, zip, files}
    this.newest = null;
    this.requests = [];
    this.held = null;           // while set, zip requests wait for release()
    this.waiting = [];
  }

  // Publishes a version: files is [{path (below the mod folder), data (Buffer or text)}]. The newest
  // published version is the one the download page names.
  publish(version, files, changelog = {}) {
    const entries = files.map((f) => ({ path: `mods/${SLOT}/${f.path}`, data: Buffer.from(f.data) }));
    const { zip, spans } = makeZip(entries.map((e) => ({ name: `ruel-${version}/files/${e.path}`, data: e.data })));
    const zipUrl = `https://${FILES}/t6/ruel-${version}/ruel-${version}.zip`;
    const record = {
      schema: 'zorvane-release/1', id: 'ruel', name: 'Embra of the Wakent', version, slot: SLOT,
      fs_game: `mods/${SLOT}`, published: '2026-01-01',
      files: entries.map((e) => ({ path: e.path, size: e.data.length, sha256: sha256(e.data) })),
      total_size: entries.reduce((n, e) => n + e.data.length, 0),
      zip: { url: zipUrl, size: zip.length, sha256: sha256(zip) },
      changelog: { summary: `Embra of the Wakent ${version}: ${changelog.summary ?? 'a release'}`,
        added: changelog.added ?? [], fixed: changelog.fixed ?? [], changed: [], known_issues: [] },
    };
    const recordText = JSON.stringify(record);
    this.releases.set(version, { record, recordText, zip, spans, files: entries });
    this.newest = version;
    return record;
  }

  feed() {
    const releases = [...this.releases.values()].reverse().map(({ record, recordText, zip }) => ({
      id: 'ruel', version: record.version, channel: 'stable', published: record.published,
      summary: record.changelog.summary, slot: SLOT, record_sha256: sha256(recordText), zip_size: zip.length,
    }));
    return JSON.stringify({ schema: 'zorvane-feed/1', updated: '2026-01-01',
      mods: { ruel: { latest: { stable: this.newest }, releases } } });
  }

  // The files (paths below the mod folder) the logged range requests for the version's zip asked for:
  // those whose bytes a request starts at. (A read may run on past its entry's end, and the reads of
  // the zip's end start inside whatever lies last before the table of contents.)
  filesRead(version) {
    const { spans } = this.releases.get(version);
    const zipPath = `/t6/ruel-${version}/ruel-${version}.zip`;
    const starts = new Set(this.requests.filter((q) => q.path === zipPath)
      .map((q) => /^bytes=(\d+)-/.exec(q.range ?? '')).filter(Boolean).map((m) => Number(m[1])));
    return spans.filter((span) => starts.has(span.first))
      .map((span) => span.name.replace(`ruel-${version}/files/mods/${SLOT}/`, '')).sort();
  }

  // Zip requests after the first `letThrough` wait for release().
  hold(letThrough = 0) { this.held = { letThrough }; }
  release() {
    this.held = null;
    for (const go of this.waiting.splice(0)) go();
  }

  // Requests for one kind of address since the log was last cleared (a predicate on the logged request).
  count(test) { return this.requests.filter(test).length; }
  clearLog() { this.requests = []; }

  async start(port = 443, host = '127.0.0.1') {
    this.server = https.createServer({ cert: this.tls.cert, key: this.tls.key }, (req, res) => this.answer(req, res));
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, host, resolve);
    });
    this.port = this.server.address().port;
  }

  async stop() {
    this.release();
    if (!this.server) return;
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(resolve));
  }

  answer(req, res) {
    const host = (req.headers.host || '').replace(/:\d+$/, '').toLowerCase();
    const path = req.url.split('?')[0];
    const range = req.headers.range ?? null;
    this.requests.push({ host, path, range });
    const send = (status, body, headers = {}) => {
      res.writeHead(status, { 'Content-Length': Buffer.byteLength(body), ...headers });
      res.end(body);
    };
    if (host === SITE && path === '/ruel/download') {
      if (!this.newest) return send(404, 'no release yet');
      return send(302, '', { Location: `https://${FILES}/t6/ruel-${this.newest}/ruel-${this.newest}.zip` });
    }
    if (host !== FILES) return send(404, 'not here');
    if (path === '/feed/v1.json') return send(200, this.feed(), { 'Content-Type': 'application/json' });
    const m = /^\/t6\/ruel-([^/]+)\/(release\.json|ruel-([^/]+)\.zip)$/.exec(path);
    const release = m && this.releases.get(m[1]);
    if (!release) return send(404, 'not here');
    if (m[2] === 'release.json') return send(200, release.recordText, { 'Content-Type': 'application/json' });
    const serveZip = () => {
      if (res.destroyed) return;
      const zip = release.zip;
      const r = range && /^bytes=(\d+)-(\d+)?$/.exec(range);
      if (!r) return send(200, zip, { 'Accept-Ranges': 'bytes' });
      const first = Number(r[1]);
      const last = Math.min(r[2] === undefined ? zip.length - 1 : Number(r[2]), zip.length - 1);
      if (first > last) return send(416, '', { 'Content-Range': `bytes */${zip.length}` });
      send(206, zip.subarray(first, last + 1), { 'Content-Range': `bytes ${first}-${last}/${zip.length}`, 'Accept-Ranges': 'bytes' });
    };
    if (this.held && this.held.letThrough-- <= 0) this.waiting.push(serveZip);
    else serveZip();
  }
}
