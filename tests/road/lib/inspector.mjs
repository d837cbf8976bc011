// Drives the real window's page through WebKitGTK's remote inspector (the program started with
// WEBKIT_INSPECTOR_HTTP_SERVER): finds the page's socket on the inspector's target list, and evaluates
// script in the page through the target's messages. Only synchronous expressions are evaluated (the
// inspector does not wait for promises here), so waiting is done by polling.

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The promise's value, or null when it takes longer than ms (the timer never outlives the race).
async function within(promise, ms) {
  let timer;
  const late = new Promise((r) => { timer = setTimeout(() => r(null), ms); });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

export class PageDriver {
  static async connect(port, { timeout = 60000 } = {}) {
    const until = Date.now() + timeout;
    let socketPath = null;
    while (!socketPath) {
      if (Date.now() > until) throw new Error(`no page on the inspector at 127.0.0.1:${port} within ${timeout} ms`);
      try {
        const listing = await (await fetch(`http://127.0.0.1:${port}/`)).text();
        if (listing.includes('zorvane://app/index.html')) socketPath = /\/socket\/[0-9]+\/[0-9]+\/WebPage/.exec(listing)?.[0];
      } catch { /* not listening yet */ }
      if (!socketPath) await sleep(200);
    }
    const driver = new PageDriver();
    await driver.open(`ws://127.0.0.1:${port}${socketPath}`, until);
    return driver;
  }

  async open(url, until) {
    this.outer = 0;
    this.inner = 0;
    this.pending = new Map();
    this.ws = new WebSocket(url);
    let targetSeen;
    const target = new Promise((resolve) => { targetSeen = resolve; });
    this.ws.onmessage = (event) => {
      const m = JSON.parse(event.data);
      if (m.method === 'Target.targetCreated' && m.params.targetInfo.type === 'page') {
        this.target = m.params.targetInfo.targetId;
        targetSeen();
      }
      if (m.method === 'Target.dispatchMessageFromTarget') {
        const reply = JSON.parse(m.params.message);
        const done = reply.id !== undefined && this.pending.get(reply.id);
        if (done) {
          this.pending.delete(reply.id);
          done(reply);
        }
      }
    };
    this.closed = new Promise((resolve) => { this.ws.onclose = resolve; });
    await new Promise((resolve, reject) => {
      this.ws.onopen = resolve;
      this.ws.onerror = () => reject(new Error(`can't open ${url}`));
    });
    const left = Math.max(until - Date.now(), 1000);
    if ((await within(target.then(() => true), left)) === null) throw new Error('the inspector named no page target');
  }

  // The value of a synchronous expression evaluated in the page; a thrown error is thrown here.
  async eval(expression, { timeout = 20000 } = {}) {
    const id = ++this.inner;
    const reply = new Promise((resolve) => this.pending.set(id, resolve));
    const message = { id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } };
    this.ws.send(JSON.stringify({ id: ++this.outer, method: 'Target.sendMessageToTarget',
      params: { targetId: this.target, message: JSON.stringify(message) } }));
    const answer = await within(reply, timeout);
    if (!answer) throw new Error(`the page didn't answer within ${timeout} ms: ${expression}`);
    if (answer.error) throw new Error(`inspector error: ${JSON.stringify(answer.error)}`);
    const { result, wasThrown } = answer.result;
    if (wasThrown) throw new Error(`the page threw: ${result.description ?? JSON.stringify(result)} (${expression})`);
    return result.value;
  }

  // Polls the expression until it gives a truthy value, and answers that value.
  async waitFor(expression, what, { timeout = 60000, every = 150 } = {}) {
    const until = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await this.eval(expression);
        if (last) return last;
      } catch (e) {
        last = e.message;
      }
      if (Date.now() > until) throw new Error(`waited ${timeout} ms for ${what}; last: ${JSON.stringify(last)}`);
      await sleep(every);
    }
  }

  text(selector) {
    return this.eval(`(() => { const e = document.querySelector(${JSON.stringify(selector)}); return e ? e.innerText : null; })()`);
  }

  // Clicks the element, which must be there and enabled; answers its text.
  async click(selector) {
    const result = await this.eval(`(() => {
      const e = document.querySelector(${JSON.stringify(selector)});
      if (!e) return { missing: true };
      if (e.disabled) return { disabled: true, text: e.innerText };
      e.click();
      return { text: e.innerText };
    })()`);
    if (result.missing) throw new Error(`nothing to click at ${selector}`);
    if (result.disabled) throw new Error(`${selector} ("${result.text}") is disabled`);
    return result.text;
  }

  close() {
    try { this.ws.close(); } catch { /* already closed */ }
  }
}
