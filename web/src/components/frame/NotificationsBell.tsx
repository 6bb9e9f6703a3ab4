import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { Popover } from "radix-ui";
import { Avatar, Button, Icon, cn } from "@korvel/ui";
import { avatarSrc } from "../../lib/api";
import { formatDateTime, t } from "../../lib/messages";
import { notificationsQuery, useMarkNotificationsRead, vaultsQuery, type Notification } from "../../lib/queries";
import { actorName, describe, notificationTarget } from "./notifications";

function NotificationRow({ n, onOpen }: { n: Notification; onOpen: (n: Notification) => void }) {
  const who = actorName(n);
  const { action, target, context } = describe(n);
  const meta = [context, formatDateTime(n.created_at)].filter((part) => part !== "").join(" · ");
  return (
    <li>
      <button type="button" className={cn("kv-notification", n.read_at && "kv-notification--read")} onClick={() => onOpen(n)}>
        <Avatar name={who} size={24} src={avatarSrc(n.actor_avatar_url)} />
        <span className="kv-notification__text">
          <span>
            <span className="kv-notification__strong">{who}</span> {action}{" "}
            {target && <span className="kv-notification__strong">{target}</span>}
          </span>
          {meta && <span className="kv-notification__meta">{meta}</span>}
        </span>
      </button>
    </li>
  );
}

/** The notifications row of the sidebar and the panel it opens beside the sidebar. */
export function NotificationsBell() {
  const [open, setOpen] = useState(false);
  const { data } = useQuery(notificationsQuery);
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const markRead = useMarkNotificationsRead();
  const unread = data?.unread ?? 0;

  const openNotification = (n: Notification) => {
    if (!n.read_at) markRead.mutate([n.id]);
    setOpen(false);
    const target = notificationTarget(n, queryClient.getQueryData(vaultsQuery.queryKey)?.items);
    if (target) void navigate(target);
  };

  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button
          type="button"
          className="kv-nav-row"
          aria-label={unread > 0 ? t("notifications.unread", { count: unread }) : undefined}
          aria-expanded={open}
        >
          <Icon name="inbox" />
          <span className="kv-nav-row__label">{t("notifications.title")}</span>
          {unread > 0 && (
            <span className="kv-pill" aria-hidden="true">
              {unread}
            </span>
          )}
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          className="kv-notifications"
          side="right"
          align="start"
          sideOffset={8}
          collisionPadding={16}
          aria-label={t("notifications.title")}
        >
          <div className="kv-notifications__head">
            <h2 className="kv-notifications__title">{t("notifications.title")}</h2>
            {unread > 0 && (
              <Button variant="link" onClick={() => markRead.mutate([])}>
                {t("notifications.markAllRead")}
              </Button>
            )}
          </div>
          {!data || data.items.length === 0 ? (
            <p className="kv-notifications__empty">{t("notifications.nothingNew")}</p>
          ) : (
            <ul className="kv-notifications__list">
              {data.items.map((n) => (
                <NotificationRow key={n.id} n={n} onOpen={openNotification} />
              ))}
            </ul>
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
