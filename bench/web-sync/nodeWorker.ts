// The search worker in Node: the same serving code on a worker thread.
import { parentPort } from "node:worker_threads";
import { serveSearch, type ToSearchWorker } from "../../web/packages/search/src/index";

serveSearch({
  addEventListener: (_type, listener) => parentPort!.on("message", (data: ToSearchWorker) => listener({ data } as MessageEvent<ToSearchWorker>)),
  postMessage: (message) => parentPort!.postMessage(message),
});
