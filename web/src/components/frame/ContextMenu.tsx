// The look of right-click menus (the file tree's rows, the vault menu): a floating panel of items with
// a highlighted state and thin separators, on the accessible context-menu primitive.
import type { ReactNode } from "react";
import { ContextMenu as Primitive } from "radix-ui";
import { cn } from "@korvel/ui";

export const ContextMenu = Primitive.Root;
export const ContextMenuTrigger = Primitive.Trigger;

/** The class of the floating panel; the same look as the other menus. */
export const contextMenuContentClass = "kv-menu kv-context-menu";

export function ContextMenuContent({ className, ...rest }: Primitive.ContextMenuContentProps) {
  return (
    <Primitive.Portal>
      <Primitive.Content className={cn(contextMenuContentClass, className)} {...rest} />
    </Primitive.Portal>
  );
}

export function ContextMenuItem({
  icon,
  hint,
  className,
  children,
  ...rest
}: Primitive.ContextMenuItemProps & { icon?: ReactNode; hint?: ReactNode }) {
  return (
    <Primitive.Item className={cn("kv-menu__item", className)} {...rest}>
      {icon}
      <span>{children}</span>
      {hint && <span className="kv-menu__shortcut">{hint}</span>}
    </Primitive.Item>
  );
}

export function ContextMenuSeparator({ className, ...rest }: Primitive.ContextMenuSeparatorProps) {
  return <Primitive.Separator className={cn("kv-menu__separator", className)} {...rest} />;
}
