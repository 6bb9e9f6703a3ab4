import type { ReactNode } from "react";
import { Tooltip as Primitive } from "radix-ui";

/** Wraps the application once; tooltips open with no delay. */
export function TooltipProvider({ children }: { children: ReactNode }) {
  return <Primitive.Provider delayDuration={0}>{children}</Primitive.Provider>;
}

export interface TooltipProps {
  content: ReactNode;
  side?: "top" | "right" | "bottom" | "left";
  children: ReactNode;
}

/** Shows on hover and keyboard focus; the control is marked so the automatic tooltips leave it alone. */
export function Tooltip({ content, side = "top", children }: TooltipProps) {
  return (
    <Primitive.Root>
      <Primitive.Trigger asChild data-kv-tooltip="">
        {children}
      </Primitive.Trigger>
      <Primitive.Portal>
        <Primitive.Content side={side} sideOffset={6} className="kv-tooltip">
          {content}
        </Primitive.Content>
      </Primitive.Portal>
    </Primitive.Root>
  );
}
