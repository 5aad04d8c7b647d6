import { StarOutlined } from "@ant-design/icons";
import { Button, Space } from "antd";

import { decorative } from "../../lib/ui/decorative";
import { ENHANCEMENT_OPTIONS, type CustomOption } from "../settings";

export interface EnhancementButtonsProps {
  /** With the id of the action pressed: a built-in action's or a custom option's. */
  onEnhance: (actionId: string) => void;
  customOptions?: readonly CustomOption[];
  disabled: boolean;
}

export function EnhancementButtons({ onEnhance, customOptions = [], disabled }: EnhancementButtonsProps) {
  return (
    <Space wrap size="middle">
      {ENHANCEMENT_OPTIONS.map((option) => (
        <Button key={option.key} size="middle" icon={option.icon} disabled={disabled} onClick={() => onEnhance(option.key)}>
          {option.label}
        </Button>
      ))}
      {customOptions.map((option) => (
        <Button
          key={option.id}
          size="middle"
          type="dashed"
          icon={decorative(StarOutlined)}
          disabled={disabled}
          onClick={() => onEnhance(option.id)}
        >
          {option.label}
        </Button>
      ))}
    </Space>
  );
}
