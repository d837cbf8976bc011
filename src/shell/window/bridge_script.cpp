#include "bridge_script.hpp"

namespace zorvane::window {

// Answers come back as an envelope {ok, value} or {ok: false, error}, so that an error value of any
// JSON type (an error record or a plain text) reaches the page unchanged. The message port is taken
// before any page script runs.
const std::string_view bridge_script = R"js((() => {
  'use strict';
  const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zorvane;
  if (!port) return;
  const listeners = new Map();

  const invoke = (name, args) => {
    let message;
    try {
      message = { name: String(name), args: args === undefined || args === null ? {} : args };
      return port.postMessage(message).then((envelope) =>
        envelope && envelope.ok ? envelope.value : Promise.reject(envelope ? envelope.error : 'No answer'));
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
  };

  const listen = (name, handler) => {
    const key = String(name);
    if (!listeners.has(key)) listeners.set(key, new Set());
    const entry = (event) => handler(event);
    listeners.get(key).add(entry);
    return Promise.resolve(() => { const set = listeners.get(key); if (set) set.delete(entry); });
  };

  Object.defineProperty(window, '__zorvaneDeliver', {
    value: (name, payloadText) => {
      const set = listeners.get(name);
      if (!set) return;
      for (const entry of [...set]) {
        try {
          entry({ event: name, payload: JSON.parse(payloadText) });
        } catch (error) {
          console.error('zorvane: an event handler failed', error);
        }
      }
    },
    enumerable: false, writable: false, configurable: false,
  });

  window.zorvane = { core: { invoke }, event: { listen } };
})();
)js";

}  // namespace zorvane::window
