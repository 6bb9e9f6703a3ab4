// A note's comment changes: each sends its request to the note's comments and marks the panel's
// cached list stale, whichever screen made it.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ReactNode } from "react";
import { act, renderHook } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { ApiError } from "@korvel/api-client";
import { api } from "../../lib/api";
import { commentsQuery, useDeleteComment, usePostComment, useResolveComment } from "./queries";

afterEach(() => vi.restoreAllMocks());

const answer = (data: unknown) => ({ data, response: new Response() });
const refused = { error: { type: "about:blank", title: "Forbidden", status: 403, detail: "Not yours." }, response: new Response(null, { status: 403 }) };

function setUp() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
  client.setQueryData(commentsQuery("v1", "f1").queryKey, []);
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  const stale = () => client.getQueryState(commentsQuery("v1", "f1").queryKey)?.isInvalidated;
  return { wrapper, stale };
}

const cases = [
  {
    name: "posting a comment",
    method: "POST" as const,
    run: (wrapper: (p: { children: ReactNode }) => ReactNode) => {
      const { result } = renderHook(() => usePostComment("v1", "f1"), { wrapper });
      return () => result.current.mutateAsync({ body: "Hi @ana", mentions: ["u-ana"] });
    },
    path: "/v1/vaults/{vault_id}/files/{file_id}/comments",
    params: { path: { vault_id: "v1", file_id: "f1" } },
    body: { body: "Hi @ana", mentions: ["u-ana"] },
  },
  {
    name: "resolving a comment",
    method: "PATCH" as const,
    run: (wrapper: (p: { children: ReactNode }) => ReactNode) => {
      const { result } = renderHook(() => useResolveComment("v1", "f1"), { wrapper });
      return () => result.current.mutateAsync({ id: "c1", resolved: true });
    },
    path: "/v1/vaults/{vault_id}/comments/{comment_id}",
    params: { path: { vault_id: "v1", comment_id: "c1" } },
    body: { resolved: true },
  },
  {
    name: "deleting a comment",
    method: "DELETE" as const,
    run: (wrapper: (p: { children: ReactNode }) => ReactNode) => {
      const { result } = renderHook(() => useDeleteComment("v1", "f1"), { wrapper });
      return () => result.current.mutateAsync("c1");
    },
    path: "/v1/vaults/{vault_id}/comments/{comment_id}",
    params: { path: { vault_id: "v1", comment_id: "c1" } },
    body: undefined,
  },
];

describe("comment changes", () => {
  it.each(cases)("$name sends the request and marks the note's comments stale", async ({ method, run, path, params, body }) => {
    const send = vi.spyOn(api, method).mockResolvedValue(answer({}));
    const { wrapper, stale } = setUp();
    const change = run(wrapper);
    await act(change);
    expect(send).toHaveBeenCalledWith(path, body === undefined ? { params } : { params, body });
    expect(stale()).toBe(true);
  });

  it.each(cases)("$name refused fails with the server's problem and keeps the list as it was", async ({ method, run }) => {
    vi.spyOn(api, method).mockResolvedValue(refused as never);
    const { wrapper, stale } = setUp();
    const change = run(wrapper);
    await act(() => expect(change()).rejects.toBeInstanceOf(ApiError));
    expect(stale()).toBe(false);
  });
});
