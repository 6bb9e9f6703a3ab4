// One note shared by e-mail and one note published as a web page: the server's records, the requests,
// and what the publish form sends.
import { queryOptions, useQueryClient } from "@tanstack/react-query";
import { unwrap } from "@korvel/api-client";
import { api } from "../../lib/api";
import { isRecord } from "@korvel/core";
import { hasText, itemsOf, useChange, type AfterChange } from "../../lib/queries";

export interface NoteShare {
  id: string;
  email: string;
}

export interface PersonSuggestion {
  user_id: string;
  email: string;
  name?: string;
}

export interface PublishedPage {
  file_id: string;
  url: string;
  slug: string;
  protected: boolean;
}

/** Suggestions are asked for this long after the last keystroke, and their answers kept this long. */
export const SUGGEST_DELAY_MS = 150;
const SUGGEST_FRESH_MS = 60_000;

const note = (vaultId: string, fileId: string) => ({ params: { path: { vault_id: vaultId, file_id: fileId } } });
const isShare = (v: unknown) => isRecord(v) && hasText(v, "id", "email");
const isSuggestion = (v: unknown) => isRecord(v) && hasText(v, "user_id", "email");
const isPage = (v: unknown) => isRecord(v) && hasText(v, "file_id", "url", "slug") && typeof v.protected === "boolean";

export const noteSharesQuery = (vaultId: string, fileId: string) =>
  queryOptions({
    queryKey: ["note-shares", vaultId, fileId],
    queryFn: async () => unwrap(await api.GET("/v1/vaults/{vault_id}/files/{file_id}/shares", note(vaultId, fileId)), itemsOf<NoteShare>(isShare)).items,
  });

export const peopleQuery = (q: string) =>
  queryOptions({
    queryKey: ["people", q],
    queryFn: async () => unwrap(await api.GET("/v1/me/people", { params: { query: { q } } }), itemsOf<PersonSuggestion>(isSuggestion)).items,
    staleTime: SUGGEST_FRESH_MS,
    retry: false,
  });

export const publishedQuery = (vaultId: string) =>
  queryOptions({
    queryKey: ["published", vaultId],
    queryFn: async () =>
      unwrap(await api.GET("/v1/vaults/{vault_id}/published", { params: { path: { vault_id: vaultId } } }), itemsOf<PublishedPage>(isPage)).items,
  });

export async function inviteToNote(vaultId: string, fileId: string, email: string): Promise<void> {
  unwrap(await api.POST("/v1/vaults/{vault_id}/files/{file_id}/shares", { ...note(vaultId, fileId), body: { email } }));
}

export async function stopSharing(vaultId: string, fileId: string, shareId: string): Promise<void> {
  unwrap(await api.DELETE("/v1/vaults/{vault_id}/files/{file_id}/shares/{share_id}", {
    params: { path: { vault_id: vaultId, file_id: fileId, share_id: shareId } },
  }));
}

export async function publishNote(vaultId: string, fileId: string, body: PublishBody): Promise<void> {
  unwrap(await api.PUT("/v1/vaults/{vault_id}/files/{file_id}/publish", { ...note(vaultId, fileId), body }));
}

export async function unpublishNote(vaultId: string, fileId: string): Promise<void> {
  unwrap(await api.DELETE("/v1/vaults/{vault_id}/files/{file_id}/publish", note(vaultId, fileId)));
}

/** The people to suggest for what is typed: anyone whose address is not exactly the text. */
export function shownSuggestions(items: readonly PersonSuggestion[], typed: string): PersonSuggestion[] {
  return items.filter((p) => p.email !== typed);
}

/** What the person did in the publish form; undefined: not touched. */
export interface PublishForm {
  slug?: string;
  requirePassword?: boolean;
  password: string;
}

export interface PublishBody {
  slug?: string;
  password?: string;
}

/** Whether the password switch shows on: the person's choice, else whether the page has a password. */
export const passwordOn = (form: PublishForm, page: PublishedPage | undefined) => form.requirePassword ?? page?.protected ?? false;

/**
 * The body of Publish or Update: the typed address, trimmed and lower-cased, when one was typed; an
 * empty password (which removes it) with the switch off, the typed one with it on, and none at all
 * with it on and nothing typed (the current password stays).
 */
export function publishBody(form: PublishForm, page: PublishedPage | undefined): PublishBody {
  const body: PublishBody = {};
  const slug = form.slug?.trim().toLowerCase();
  if (slug) body.slug = slug;
  if (!passwordOn(form, page)) body.password = "";
  else if (form.password !== "") body.password = form.password;
  return body;
}

/** A new password is needed: the switch is on, the page has none yet, and none is typed. */
export const needsPassword = (form: PublishForm, page: PublishedPage | undefined) =>
  passwordOn(form, page) && !page?.protected && form.password === "";

function useReload(queryKey: readonly unknown[]) {
  const client = useQueryClient();
  return () => client.invalidateQueries({ queryKey });
}

/** Shares a note with an address; the note's shares are read again after. */
export function useInviteToNote(vaultId: string, fileId: string | null, screen?: AfterChange<void, string>) {
  const reload = useReload(noteSharesQuery(vaultId, fileId ?? "").queryKey);
  return useChange(
    {
      mutationFn: (email: string) => inviteToNote(vaultId, fileId!, email),
      onSuccess: () => {
        void reload();
      },
    },
    screen,
  );
}

/** Stops one share of a note; the note's shares are read again either way. */
export function useStopSharing(vaultId: string, fileId: string | null, screen?: AfterChange<void, string>) {
  const reload = useReload(noteSharesQuery(vaultId, fileId ?? "").queryKey);
  return useChange({ mutationFn: (shareId: string) => stopSharing(vaultId, fileId!, shareId), onSettled: reload }, screen);
}

/** Publishes a note or changes its page; the vault's published pages are read again after. */
export function usePublishNote(vaultId: string, fileId: string | null, screen?: AfterChange<void, PublishBody>) {
  const reload = useReload(publishedQuery(vaultId).queryKey);
  return useChange(
    {
      mutationFn: (body: PublishBody) => publishNote(vaultId, fileId!, body),
      onSuccess: () => {
        void reload();
      },
    },
    screen,
  );
}

/** Takes a note's page down; the vault's published pages are read again after. */
export function useUnpublishNote(vaultId: string, fileId: string | null, screen?: AfterChange<void, void>) {
  const reload = useReload(publishedQuery(vaultId).queryKey);
  return useChange({ mutationFn: () => unpublishNote(vaultId, fileId!), onSuccess: reload }, screen);
}
