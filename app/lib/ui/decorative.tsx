import { CheckCircleFilled, CloseCircleFilled, ExclamationCircleFilled, InfoCircleFilled } from "@ant-design/icons";
import type { ComponentType, CSSProperties, JSX } from "react";

interface IconProps {
  className?: string;
  style?: CSSProperties;
  spin?: boolean;
  "aria-hidden"?: boolean;
}

/**
 * An icon beside words that say the same, or on a control named otherwise. The toolkit names
 * every icon after its drawing, so a screen reader would read a button as "check-circle Fix
 * Grammar"; drawn this way the icon stays on screen and out of what is read.
 */
export function decorative(Icon: ComponentType<IconProps>, props: Omit<IconProps, "aria-hidden"> = {}): JSX.Element {
  return <Icon {...props} aria-hidden />;
}

const statusIcons = {
  successIcon: decorative(CheckCircleFilled),
  infoIcon: decorative(InfoCircleFilled),
  warningIcon: decorative(ExclamationCircleFilled),
  errorIcon: decorative(CloseCircleFilled),
};

/**
 * For a window's ConfigProvider: the icons of alert boxes and of message dialogs, whose title
 * already says what kind they are.
 */
export const decorativeStatusIcons = { alert: statusIcons, modal: statusIcons };
