// @vitest-environment node
// Two web engines edit, rename and delete at random on one server vault, then must agree with each
// other and with the server, with no typed line lost.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { device, startServer, webClient, type Server } from "./test-support/server";
import { lostTokens, randomEdits } from "./test-support/randomEdits";
import { systemClock } from "./storage/clock";

let srv: Server;
beforeEach(async () => {
  srv = await startServer();
});
afterEach(async () => {
  await srv.close();
});

describe("random edits on two web clients", () => {
  it.each([1, 2, 3, 4])("converge with nothing lost (seed %i)", async (seed) => {
    const a = device(srv.url, "A", { clock: systemClock });
    const b = device(srv.url, "B", { clock: systemClock });
    const run = await randomEdits([webClient(a, "a"), webClient(b, "b")], { seed, rounds: 40 });
    const files = await a.files();
    expect(await b.files()).toEqual(files);
    expect(srv.files()).toEqual(files);
    expect(lostTokens(run, files), run.log.join("\n")).toEqual([]);
    expect(run.typed.size).toBeGreaterThan(100);
  }, 60_000);
});
