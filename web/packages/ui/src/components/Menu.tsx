import type { ReactNode } from "react";
import { DropdownMenu as Primitive } from "radix-ui";
import { Check } from "lucide-react";
import { cn } from "../cn";

export const Menu = Primitive.Root;
export const MenuTrigger = Primitive.Trigger;
export const MenuRadioGroup = Primitive.RadioGroup;

export function MenuContent({ className, align = "start", sideOffset = 4, ...rest }: Primitive.DropdownMenuContentProps) {
  return (
    <Primitive.Portal>
      <Primitive.Content align={align} sideOffset={sideOffset} className={cn("kv-menu", className)} {...rest} />
    </Primitive.Portal>
  );
}

interface ItemExtras {
  icon?: ReactNode;
  shortcut?: ReactNode;
}

export function MenuItem({ icon, shortcut, className, children, ...rest }: Primitive.DropdownMenuItemProps & ItemExtras) {
  return (
    <Primitive.Item className={cn("kv-menu__item", className)} {...rest}>
      {icon}
      <span>{children}</span>
      {shortcut && <span className="kv-menu__shortcut">{shortcut}</span>}
    </Primitive.Item>
  );
}

export function MenuLabel({ className, ...rest }: Primitive.DropdownMenuLabelProps) {
  return <Primitive.Label className={cn("kv-menu__label", className)} {...rest} />;
}

export function MenuSeparator({ className, ...rest }: Primitive.DropdownMenuSeparatorProps) {
  return <Primitive.Separator className={cn("kv-menu__separator", className)} {...rest} />;
}

export function MenuRadioItem({ className, children, ...rest }: Primitive.DropdownMenuRadioItemProps) {
  return (
    <Primitive.RadioItem className={cn("kv-menu__item", className)} {...rest}>
      <span className="kv-menu__indicator">
        <Primitive.ItemIndicator>
          <Check size={14} aria-hidden="true" />
        </Primitive.ItemIndicator>
      </span>
      {children}
    </Primitive.RadioItem>
  );
}

export function MenuCheckboxItem({ className, children, ...rest }: Primitive.DropdownMenuCheckboxItemProps) {
  return (
    <Primitive.CheckboxItem className={cn("kv-menu__item", className)} {...rest}>
      <span className="kv-menu__indicator">
        <Primitive.ItemIndicator>
          <Check size={14} aria-hidden="true" />
        </Primitive.ItemIndicator>
      </span>
      {children}
    </Primitive.CheckboxItem>
  );
}
