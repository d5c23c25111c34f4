// Relays a request to the host and back, so that a test driving the browser can evaluate
// `ask({...})` in this worker.
const HOST = "com.quenlow.host";

globalThis.ask = (request) =>
  new Promise((resolve) =>
    chrome.runtime.sendNativeMessage(HOST, request, (reply) =>
      resolve(reply === undefined ? { error: chrome.runtime.lastError?.message } : { reply })));

// Several messages over one port: the host answers them in order.
globalThis.askOnPort = (requests) =>
  new Promise((resolve) => {
    const port = chrome.runtime.connectNative(HOST);
    const replies = [];
    port.onMessage.addListener((reply) => {
      replies.push(reply);
      if (replies.length === requests.length) {
        port.disconnect();
        resolve({ replies });
      }
    });
    port.onDisconnect.addListener(() =>
      resolve({ replies, error: chrome.runtime.lastError?.message }));
    for (const r of requests) port.postMessage(r);
  });
