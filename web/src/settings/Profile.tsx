// The profile section: the photo, the e-mail address and the name, as other people see them.
import { useRef, useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Avatar, Button } from "@korvel/ui";
import { FormAlert } from "../components/auth/FormAlert";
import { Group, Row, Section } from "../components/frame";
import { avatarSrc, errorMessage } from "../lib/api";
import { t } from "../lib/messages";
import { meQuery, type Account } from "../lib/queries";
import { Failure } from "../components/boxes";
import { useRemoveAvatar, useRenameAccount, useUploadAvatar } from "./queries";

const PHOTO_TYPES = "image/png,image/jpeg,image/webp,image/heic";
const MAX_NAME = 200;

function PhotoRow({ me }: { me: Account }) {
  const chooser = useRef<HTMLInputElement>(null);
  const upload = useUploadAvatar();
  const remove = useRemoveAvatar(me);
  // The last upload or removal that failed; the next one starting clears it.
  const failure = upload.error ?? remove.error;
  const name = me.name.trim() || me.email;
  const hasPhoto = Boolean(me.avatar_url);
  return (
    <Row
      label={t("settings.profile.photo")}
      description={
        failure ? (
          <span className="kv-settings-error" role="alert">
            {errorMessage(failure)}
          </span>
        ) : (
          t("settings.profile.photoHint")
        )
      }
      control={
        <div className="kv-settings-photo">
          <Avatar name={name} size={36} src={avatarSrc(me.avatar_url)} />
          <input
            ref={chooser}
            type="file"
            accept={PHOTO_TYPES}
            hidden
            aria-label={t("settings.profile.photoChoose")}
            onChange={(e) => {
              const file = e.target.files?.[0];
              // Cleared at once, so choosing the same file again is a change too.
              e.target.value = "";
              if (file) {
                remove.reset();
                upload.mutate(file);
              }
            }}
          />
          <Button variant="secondary" size="sm" loading={upload.isPending} onClick={() => chooser.current?.click()}>
            {hasPhoto ? t("settings.profile.photoChange") : t("settings.profile.photoUpload")}
          </Button>
          {hasPhoto && (
            <Button
              variant="ghost"
              size="sm"
              loading={remove.isPending}
              onClick={() => {
                upload.reset();
                remove.mutate();
              }}
            >
              {t("settings.profile.photoRemove")}
            </Button>
          )}
        </div>
      }
    />
  );
}

function ProfileForm({ me }: { me: Account }) {
  // What the person typed; null until they type, and again after a save.
  const [typed, setTyped] = useState<string | null>(null);
  const save = useRenameAccount({ onSuccess: () => setTyped(null) });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (typed !== null) save.mutate(typed.trim());
  };
  return (
    <form className="kv-settings-form" onSubmit={submit} noValidate>
      {save.isSuccess && <FormAlert tone="success">{t("settings.profile.saved")}</FormAlert>}
      <Failure error={save.error} />
      <Group>
        <PhotoRow me={me} />
        <Row
          label={t("settings.profile.email")}
          description={t("settings.profile.emailHint")}
          control={<span className="kv-settings-muted kv-selectable">{me.email}</span>}
        />
        <Row
          label={t("settings.profile.name")}
          fieldId="kv-profile-name"
          control={
            <input
              id="kv-profile-name"
              className="kv-input kv-settings-name"
              maxLength={MAX_NAME}
              autoComplete="name"
              value={typed ?? me.name}
              onChange={(e) => {
                setTyped(e.target.value);
                // "Saved." speaks of the last save, not of new typing.
                if (save.isSuccess) save.reset();
              }}
            />
          }
        />
      </Group>
      <Button type="submit" disabled={typed === null} loading={save.isPending}>
        {t("settings.profile.save")}
      </Button>
    </form>
  );
}

export function Profile() {
  const me = useQuery(meQuery);
  return (
    <Section title={t("settings.section.profile")} description={t("settings.profile.description")}>
      <Failure error={me.error} />
      {me.data && <ProfileForm me={me.data} />}
    </Section>
  );
}
