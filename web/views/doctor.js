// Your setup: the doctor's check of the whole setup, its findings and fixes, the guard's moves and
// putting back what the app set aside.
import { SITE, addStyle, count, focusKeeper, h, markStarting, messageOf, openPlutonium as startPlutonium, words } from './common.js';

const ICONS = { ok: '✓', fixed: '✓', problem: '!', note: 'i' };
const ORDER = ['problem', 'fixed', 'note'];
const CHANGED = 'Your setup changed since the last check. Check it again to see where it stands.';

const STYLE = `
.su-go { display: flex; flex-wrap: wrap; align-items: flex-start; gap: var(--s4); margin-top: var(--s5); }
.su-main { display: flex; flex-direction: column; align-items: flex-start; gap: 8px; }
.su-main .btn-big { min-width: 240px; }
.su-main .link { align-self: flex-start; }
.su-sub { font-size: var(--t-s); color: var(--text-2); max-width: 52ch; }
.su-quiet { display: flex; flex-direction: column; gap: 2px; padding-top: 12px; }
.su-what { display: grid; grid-template-columns: 1fr 1fr; gap: var(--s2); max-width: 760px; margin: var(--s5) 0 0; padding: 0; list-style: none; }
.su-what li { background: var(--bg-1); border: 1px solid var(--edge); border-radius: var(--r-m); padding: 12px 14px; font-size: var(--t-s); color: var(--text-3); }
.su-what b { display: block; font-weight: 600; font-size: var(--t-m); color: var(--text); }
.su-working { position: relative; display: grid; place-items: center; min-width: 240px; min-height: 58px; padding: 0 24px; overflow: hidden;
  border-radius: var(--r-l); background: var(--bg-3); border: 1px solid var(--edge-2);
  font: 700 var(--t-xl) / 1 var(--display); letter-spacing: 0.06em; text-transform: uppercase; }
.su-working::before { content: ""; position: absolute; left: 0; top: 0; bottom: 0; width: var(--p, 0%); transition: width 0.3s;
  background: linear-gradient(90deg, rgba(122, 19, 11, 0.9), rgba(255, 106, 51, 0.85)); }
.su-working.indeterminate::before { width: 34%; animation: slide 1.4s ease-in-out infinite; }
.su-working > span { position: relative; }
#findings { max-width: 980px; }
.finding.ok ul { margin: 6px 0 0; padding-left: 18px; font-size: var(--t-s); color: var(--text-2); overflow-wrap: anywhere; }
.su-sub { overflow-wrap: anywhere; }
.su-back { margin-top: var(--s2); }
.su-back ~ .su-back { margin-left: var(--s4); }
`;

export const view = {
  id: 'doctor',
  title: 'Your setup',
  modes: ['online', 'lan'],
  where: 'any',
  mount(section, app) {
    addStyle('su-style', STYLE);

    let report = null;
    let working = null;
    let asideNow = 0;
    let busyWords = false;

    const elsewhere = () => Boolean(app.mod?.owner) && app.mod.owner !== 'core';
    const modArg = () => ({ modId: app.mod && !elsewhere() ? app.mod.id : null });
    const fixable = () =>
      (report?.findings ?? []).filter((f) => f.state === 'problem' && (f.action === 'fix' || f.action === 'repair')).length;
    const join = (...parts) => parts.filter((p) => typeof p === 'string' && p !== '').join(' ');

    // ---- structure ----
    const main = h('div', { id: 'su-main', class: 'su-main' });
    // Opened for the first time during a job, the screen has missed that job's "busy".
    const logs = h('button', { type: 'button', id: 'btn-logs-2', class: 'btn btn-quiet btn-small', text: 'Get my game log', disabled: app.busy, onclick: () => saveLogs() });
    const what = h('ul', { id: 'su-what', class: 'su-what' },
      [
        ['Plutonium', 'on this PC, and you signed in'],
        ['Black Ops II', 'the game folder Plutonium plays from'],
        ["The mod's files", 'every one, against the release'],
        ['Other mods', 'scripts that load into every game'],
      ].map(([name, line]) => h('li', null, h('b', { text: name }), line)));
    const summary = h('div', { id: 'doctor-summary', class: 'doctor-summary', hidden: true, 'aria-live': 'polite' });
    const findings = h('ul', { id: 'findings', class: 'findings' });
    const putBackLink = h('button', { type: 'button', id: 'btn-put-back', class: 'link quiet su-back', hidden: true, text: 'Put back files the app moved aside', onclick: () => putBack() });
    const showKeptLink = h('button', { type: 'button', id: 'btn-show-kept', class: 'link quiet su-back', hidden: true, text: 'Show where it is kept', onclick: () => showKept() });
    const yourFilesLink = h('button', { type: 'button', id: 'btn-your-files', class: 'link quiet su-back', hidden: true, text: 'Open Your files', onclick: () => openYourFiles() });
    section.append(
      h('div', { class: 'screen-head' },
        h('div', null,
          h('h2', { text: 'Your setup' }),
          h('p', { text: 'Plutonium, your sign-in, your Black Ops II folder and every file of the mod, checked in a second or two. It fixes what it safely can and tells you what it did.' }))),
      h('div', { class: 'su-go' }, main, h('div', { class: 'su-quiet' }, logs)),
      what,
      summary,
      findings,
      putBackLink,
      showKeptLink,
      yourFilesLink,
    );

    // The main box and the findings are drawn anew: the control of the same name keeps the focus.
    const keep = focusKeeper(section, { waits: () => app.busy, fallback: 'main' });

    function setSummary(text) {
      summary.textContent = text ?? '';
      summary.hidden = !text;
    }

    // ---- the main box ----
    const drawMain = () => keep.redraw(drawMainNow);
    function drawMainNow() {
      main.replaceChildren();
      if (working) {
        const p = working.p ?? {};
        const pct = p.total > 0 ? Math.min(100, Math.round((100 * p.done) / p.total)) : null;
        // It stands in for the main button while the step runs, and keeps the focus the button had.
        main.append(h('div', {
          class: pct === null ? 'su-working indeterminate' : 'su-working',
          role: 'progressbar',
          'data-keep': 'main',
          tabindex: '-1',
          'aria-label': working.word,
          'aria-valuenow': pct === null ? null : String(pct),
          style: pct === null ? null : `--p: ${pct}%`,
        }, h('span', { text: pct === null ? `${working.word}…` : `${working.word} · ${pct}%` })));
        if (p.text) main.append(h('div', { class: 'su-sub', text: p.text }));
        return;
      }

      const aside = report ? (typeof report.set_aside === 'number' ? report.set_aside : null) : asideNow;
      putBackLink.hidden = aside === 0;
      putBackLink.textContent = aside
        ? `Put back ${count(aside, 'file')} the app moved aside`
        : 'Put back files the app moved aside';
      putBackLink.disabled = app.busy;
      const kept = Array.isArray(report?.aside) ? report.aside : [];
      showKeptLink.hidden = kept.length === 0;
      showKeptLink.textContent = keptLabel(kept.length);
      yourFilesLink.hidden = report?.your_files_kept !== true;

      const n = fixable();
      let button;
      if (!report) {
        button = h('button', { type: 'button', id: 'btn-check', class: 'btn btn-fire btn-big', text: 'Check my setup', onclick: () => runDoctor(false) });
      } else if (n > 0) {
        button = h('button', { type: 'button', id: 'btn-check', class: 'btn btn-fire btn-big', text: `Fix ${count(n, 'problem')}`, onclick: () => fixNow() });
      } else {
        button = h('button', { type: 'button', id: 'btn-check', class: 'btn', text: 'Check again', onclick: () => runDoctor(false) });
      }
      button.disabled = app.busy;
      button.dataset.keep = 'main';
      main.append(button);
      if (elsewhere()) main.append(h('div', { class: 'su-sub', text: 'What you chose in the Library has its own checks there.' }));
      if (report && n > 0) {
        main.append(h('button', { type: 'button', class: 'link quiet', 'data-keep': 'again', text: 'Check again', disabled: app.busy, onclick: () => runDoctor(false) }));
      }
    }

    const keptLabel = (n) => (n === 1 ? 'Show where it is kept' : 'Show where they are kept');

    // ---- the findings ----
    const FINDING_ACTIONS = {
      get_plutonium: ['Get Plutonium', () => app.openLink(SITE.client).catch((e) => setSummary(messageOf(e)))],
      open_plutonium: ['Open Plutonium', () => openPlutonium()],
      install: ['Install', () => toHome('install')],
      update: ['Update', () => toHome('update')],
      repair: ['Fix', () => fixNow()],
      fix: ['Fix', () => fixNow()],
      nerk_out: ['Move them out', () => nerkOut()],
      plugins_aside: ['Move them out', () => pluginsAside()],
      scripts_aside: ['Move them aside', () => scriptsAside()],
    };

    function row(f, r) {
      const exact = r.exact && typeof r.exact[f.id] === 'string' ? r.exact[f.id] : null;
      const todo = FINDING_ACTIONS[f.action];
      const offered = todo && (f.state === 'problem' || f.state === 'note') && !(f.state === 'problem' && (f.action === 'fix' || f.action === 'repair'));
      return h('li', { class: `finding ${f.state}`, 'data-id': f.id },
        h('div', { class: 'icon', 'aria-hidden': 'true', text: ICONS[f.state] ?? 'i' }),
        h('div', null,
          h('div', { class: 't' }, f.title ?? '', f.state === 'fixed' ? h('span', { class: 'tag', text: 'fixed' }) : null),
          f.detail ? h('div', { class: 'd', text: f.detail }) : null,
          exact !== null ? h('details', { class: 'exact' }, h('summary', { text: 'Exact detail' }), h('code', { text: exact })) : null),
        offered ? actButton(f, todo) : h('span'));
    }

    function actButton(f, [label, run]) {
      const b = h('button', {
        type: 'button',
        class: 'btn btn-small su-act',
        'data-action': f.action,
        'data-keep': `finding:${f.id}:${f.action}`,
        disabled: app.busy,
        text: label,
        onclick: run,
      });
      return f.action === 'open_plutonium' ? markStarting(b, label) : b;
    }

    const renderFindings = (r) => keep.redraw(() => renderFindingsNow(r));
    function renderFindingsNow(r) {
      findings.replaceChildren();
      what.hidden = true;
      const list = Array.isArray(r.findings) ? r.findings : [];
      if (r.old) {
        const at = r.at ? ` at ${new Date(r.at).toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' })}` : '';
        findings.append(h('li', { class: 'finding note old' },
          h('div', { class: 'icon', 'aria-hidden': 'true', text: ICONS.note }),
          h('div', null, h('div', { class: 't', text: `From your last check${at}: this check couldn't run.` })),
          h('span')));
      }
      for (const state of ORDER) for (const f of list.filter((x) => x.state === state)) findings.append(row(f, r));
      const ok = list.filter((f) => f.state === 'ok');
      if (ok.length && !r.old) {
        findings.append(h('li', { class: 'finding ok' },
          h('div', { class: 'icon', 'aria-hidden': 'true', text: ICONS.ok }),
          h('div', null,
            h('div', { class: 't', text: ok.length === list.length ? 'Everything is right' : 'Everything else is right' }),
            h('details', { class: 'exact' },
              h('summary', { text: `What was checked (${ok.length})` }),
              h('ul', null, ok.map((f) => h('li', { text: f.detail ? `${f.title}: ${f.detail}` : f.title }))))),
          h('span')));
      }
    }

    // ---- checks ----
    const progress = (p) => {
      if (!working) return;
      working.p = p;
      drawMain();
    };

    async function checkOnce(fix, first) {
      let a;
      try {
        a = await app.call('run_doctor', { fix, ...modArg() });
      } catch (e) {
        setSummary(join(first?.(null), words(e)));
        return;
      }
      if (!a || a.checked === false || !Array.isArray(a.findings)) {
        const said = a?.checked === false ? join(a.summary, a.busy?.fix) : '';
        setSummary(join(first?.(null), said || "Couldn't check right now. Check again in a moment."));
        if (report) {
          report.old = true;
          renderFindings(report);
        }
        return;
      }
      report = { ...a, at: Date.now(), old: false };
      renderFindings(report);
      const fixed = Array.isArray(a.fixed) ? a.fixed.map(String) : [];
      const text = join(first?.(report), a.summary);
      setSummary(fixed.length ? `${text} What it fixed: ${fixed.join(' ')}` : text);
      if (fixed.length) app.changed('mods', { by: 'doctor' });
    }

    async function runDoctor(fix, first) {
      setSummary('');
      busyWords = false;
      if (app.busy) {
        await checkOnce(fix, first);
        busyWords = app.busy;
        drawMain();
        return;
      }
      working = { word: fix ? 'Fixing' : 'Checking', p: null };
      drawMain();
      const ran = await app.job(progress, async () => {
        try {
          await checkOnce(fix, first);
        } finally {
          working = null;
          drawMain();
        }
        return true;
      });
      if (ran === null) {
        working = null;
        drawMain();
      }
    }

    async function fixNow() {
      const q = report?.fix_confirm;
      if (q && !(await app.ask(q.title, q.text, q.yes, 'Cancel'))) return;
      await runDoctor(true);
    }

    // ---- finding actions ----
    function toHome(id) {
      app.show('library');
      app.emit('library:act', { id, mod: report?.mod_id });
    }

    async function openPlutonium() {
      const call = startPlutonium(app);
      if (!call) return;
      try {
        const said = await call;
        if (said) setSummary(String(said));
      } catch (e) {
        setSummary(messageOf(e));
      }
    }

    async function nerkOut() {
      let lead;
      try {
        const r = await app.area('guard', 'nerk-out');
        lead = typeof r?.message === 'string' ? r.message : '';
      } catch (e) {
        lead = words(e);
      }
      await runDoctor(false, () => lead);
    }

    async function pluginsAside() {
      const yes = await app.ask(
        'Move these plugins out?',
        "They're moved into the app's own folder, not deleted. Put back, under the list, brings them back.",
        'Move out',
      );
      if (!yes) return;
      let lead;
      try {
        const r = await app.area('guard', 'plugins-aside');
        const n = Number(r?.moved) || 0;
        lead = `Moved ${count(n, 'file')} out.`;
      } catch (e) {
        lead = words(e);
      }
      await runDoctor(false, () => lead);
    }

    async function scriptsAside() {
      const yes = await app.ask(
        'Move these files aside?',
        "They're moved into the app's own folder, not deleted. Your other mods that use them stop working until you put them back (the link under the list).",
        'Move aside',
      );
      if (!yes) return;
      let lead = '';
      const ran = await app.job(progress, async () => {
        try {
          const n = await app.call('scripts_aside');
          lead = `Moved ${Number(n) || 0} file(s) aside.`;
        } catch (e) {
          lead = String(e);
        }
        return true;
      });
      // A job that didn't start moved nothing, so there is nothing to report.
      if (ran === null) return;
      await runDoctor(false, () => lead);
    }

    // ---- put back ----
    async function putBack() {
      working = { word: 'Putting files back', p: null };
      drawMain();
      let total = 0;
      const failures = [];
      const ran = await app.job(progress, async () => {
        try {
          total += Number(await app.call('scripts_back')) || 0;
        } catch (e) {
          failures.push(messageOf(e));
        }
        try {
          const r = await app.area('guard', 'plugins-back');
          total += Number(r?.put_back) || 0;
        } catch (e) {
          failures.push(messageOf(e));
        }
        return true;
      });
      working = null;
      drawMain();
      if (ran === null) return;
      await runDoctor(false, (r) => {
        const said = [];
        if (total !== 0) said.push(`Put ${count(total, 'file')} back where ${total === 1 ? 'it was' : 'they were'}.`);
        said.push(...failures);
        const left = Array.isArray(r?.aside) ? r.aside : [];
        if (left.length) {
          for (const item of left) said.push(item.why ? `Not put back: ${item.file}: ${item.why}.` : `Not put back: ${item.file}.`);
          said.push(`${left.length === 1 ? 'It is' : 'They are'} still in the app's own folder: "${keptLabel(left.length)}" opens it.`);
        }
        return said.length ? said.join(' ') : 'Nothing was put back.';
      });
    }

    // ---- the other links ----
    function showKept() {
      const item = Array.isArray(report?.aside) ? report.aside[0] : null;
      if (!item) return;
      app.call('show_file', { path: item.kept }).catch((e) => setSummary(words(e)));
    }

    function openYourFiles() {
      app.call('open_your_files', modArg()).catch((e) => setSummary(messageOf(e)));
    }

    async function saveLogs() {
      working = { word: 'Saving your log', p: null };
      drawMain();
      await app.getLogs(progress, (message) => setSummary(message));
      working = null;
      drawMain();
    }

    // ---- forgetting and the set-aside count ----
    async function askAside() {
      try {
        const s = await app.call('status', { online: false });
        asideNow = typeof s?.set_aside === 'number' ? s.set_aside : 0;
        if (!report && !working) drawMain();
      } catch {
        // The last count stays.
      }
    }

    function forget(text) {
      report = null;
      findings.replaceChildren();
      what.hidden = false;
      setSummary(text ?? '');
      drawMain();
      askAside();
    }

    // ---- triggers ----
    app.on('busy', (b) => keep.redraw(() => {
      for (const btn of [...main.querySelectorAll('.btn, .link'), logs, putBackLink, ...findings.querySelectorAll('button')]) btn.disabled = b;
      if (!b && busyWords) {
        busyWords = false;
        setSummary('');
      }
      if (!b && !working) drawMain();
    }));
    app.on('doctor:run', (flag) => runDoctor(Boolean(flag)));
    app.on('plutonium-starting', () => {
      for (const b of findings.querySelectorAll('button[data-action="open_plutonium"]')) markStarting(b, FINDING_ACTIONS.open_plutonium[0]);
    });
    app.onChanged(['mods', 'plutonium-folder', 'mode'], ({ data }) => {
      if (!report || data.mods?.by === 'doctor') return;
      forget(CHANGED);
    });
    app.onMod(() => forget());

    drawMain();
    askAside();
  },
};
