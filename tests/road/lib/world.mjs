// The player's machine for the road: a home folder with a fake Wine prefix holding Plutonium (signed in,
// pointed at a Black Ops II folder) and the player's own files in the mod folder, a fake `wine` on PATH
// that records each start and then runs a process named like the game, and the real program started
// in that home with WebKit's inspector on a loopback port.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { SLOT } from './site.mjs';

// The lines of a program's output that are a sanitizer's report: "==12==ERROR: LeakSanitizer: ...",
// "SUMMARY: AddressSanitizer: ...", "file.cpp:3:9: runtime error: ...".
export const sanitizerLines = (text) =>
  text.split('\n').filter((line) => /(ERROR|SUMMARY): \w*Sanitizer|: runtime error: /.test(line));

export const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

export function write(file, data) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
}

// Every file below the folder, as paths relative to it with '/' (sorted); none when it is missing.
export function filesUnder(folder) {
  if (!fs.existsSync(folder)) return [];
  return fs.readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile() || e.isSymbolicLink())
    .map((e) => path.relative(folder, path.join(e.parentPath ?? e.path, e.name)).split(path.sep).join('/'))
    .sort();
}

// Bytes that don't compress, the same for the same seed (SHA-256 in counter mode).
export function noise(size, seed) {
  const out = Buffer.alloc(size);
  for (let at = 0, n = 0; at < size; at += 32, n++) {
    crypto.createHash('sha256').update(`${seed}:${n}`).digest().copy(out, at);
  }
  return out;
}

export class World {
  constructor(work) {
    this.work = work;
    this.home = path.join(work, 'home');
    const user = os.userInfo().username;
    this.prefix = path.join(this.home, '.wine');
    this.plutonium = path.join(this.prefix, 'drive_c', 'users', user, 'AppData', 'Local', 'Plutonium');
    this.game = path.join(this.prefix, 'drive_c', 'Games', 'Black Ops II');
    this.app = path.join(this.home, '.local', 'share', 'ai.zorvane.app');
    this.mods = path.join(this.plutonium, 'storage', 't6', 'mods');
    this.modFolder = path.join(this.mods, SLOT);
    this.bin = path.join(work, 'bin');
    this.starts = path.join(work, 'starts');
    this.gameLog = path.join(this.plutonium, 'storage', 't6', 'main', 'console_zm.log');
  }

  // Plutonium signed in with a token only the test knows, its launcher carrying Plutonium's mark, the
  // game folder, a launcher log with a secret line, and the fake wine.
  build({ token }) {
    this.token = token;
    write(path.join(this.game, 'zone', 'all', 'zm_transit.ff'), 'zone');
    fs.copyFileSync('/bin/sleep', path.join(this.game, 't6zm.exe'));
    fs.chmodSync(path.join(this.game, 't6zm.exe'), 0o755);
    write(path.join(this.plutonium, 'bin', 'plutonium-launcher-win32.exe'), 'MZ launcher stand-in https://plutonium.pw/\n');
    this.config = JSON.stringify({ token, t6Path: this.game, launchArgs: { t6mp: '+set logfile 1' } });
    write(path.join(this.plutonium, 'config.json'), this.config);
    write(path.join(this.plutonium, 'console.log'),
      `launcher: starting\nlauncher: auth token ${token}\nlauncher: updated\n`);
    fs.mkdirSync(this.starts, { recursive: true });
    // Each start: how it was started and the settings file as the launcher found it; then the game,
    // as an orphan so the namespace's first process reaps it, and a console log with a secret line.
    write(path.join(this.bin, 'wine'), `#!/bin/sh
n=$(ls '${this.starts}' | grep -c '^start-')
{ echo "cwd=$(pwd)"; for a in "$@"; do echo "arg=$a"; done; } > '${this.starts}/start-'$n'.part'
cp config.json '${this.starts}/config-'$n'.json'
mkdir -p '${path.dirname(this.gameLog)}'
printf 'game: loading mods/${SLOT}\\nrcon_password hunter2-road\\ngame: round 1\\n' >> '${this.gameLog}'
( '${path.join(this.game, 't6zm.exe')}' 600 </dev/null >/dev/null 2>&1 & echo $! > '${this.starts}/game-'$n'.pid' )
mv '${this.starts}/start-'$n'.part' '${this.starts}/start-'$n'.txt'
`);
    fs.chmodSync(path.join(this.bin, 'wine'), 0o755);
  }

  env(inspectorPort) {
    const env = { ...process.env };
    for (const k of ['LOCALAPPDATA', 'USERPROFILE', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'WINEPREFIX',
      'RUEL_APP_HOME', 'RUEL_PLUTONIUM_ROOT', 'ZORVANE_FEED_URL', 'ZORVANE_STANDIN', 'ZORVANE_TEST_ANY_GAME',
      'WEBVIEW2_USER_DATA_FOLDER']) delete env[k];
    return {
      ...env,
      HOME: this.home,
      PATH: `${this.bin}:${process.env.PATH}`,
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPort}`,
      NO_AT_BRIDGE: '1',
      GTK_A11Y: 'none',
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    };
  }

  // Starts the real program; its output goes to a log file beside the work folder's other files.
  startProgram(program, inspectorPort) {
    const log = fs.openSync(path.join(this.work, 'zorvane-output.log'), 'a');
    this.child = spawn(program, [], { env: this.env(inspectorPort), stdio: ['ignore', log, log] });
    this.exited = new Promise((resolve) => this.child.once('exit', (code, signal) => resolve({ code, signal })));
    return this.child;
  }

  // Stops the program with SIGTERM and answers how it ended ({code, signal}); none if it never started.
  // A sanitizer build closes its window on SIGTERM and runs its leak check on the way out, which
  // takes a while in a process holding WebKit, so the kill that follows is only a guard against a hang.
  async stopProgram() {
    if (!this.child) return undefined;
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGTERM');
      const guard = setTimeout(() => this.child.kill('SIGKILL'), 180000);
      await this.exited;
      clearTimeout(guard);
    }
    return this.exited;
  }

  // Names of running processes (argv[0]'s base name), as the program sees them.
  static processNames() {
    const names = [];
    for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
      try {
        const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0')[0];
        names.push(cmd ? path.basename(cmd) : fs.readFileSync(`/proc/${pid}/comm`, 'latin1').trim());
      } catch { /* gone */ }
    }
    return names;
  }

  // The launcher starts recorded so far: [{cwd, args, config (text of config.json at that start)}].
  launcherStarts() {
    return fs.readdirSync(this.starts).filter((n) => /^start-\d+\.txt$/.test(n)).sort().map((n) => {
      const i = /\d+/.exec(n)[0];
      const lines = fs.readFileSync(path.join(this.starts, n), 'utf8').split('\n').filter(Boolean);
      return {
        cwd: lines.find((l) => l.startsWith('cwd='))?.slice(4),
        args: lines.filter((l) => l.startsWith('arg=')).map((l) => l.slice(4)),
        config: fs.readFileSync(path.join(this.starts, `config-${i}.json`), 'utf8'),
        gamePid: Number(fs.readFileSync(path.join(this.starts, `game-${i}.pid`), 'utf8').trim()),
      };
    });
  }
}
