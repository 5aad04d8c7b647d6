import { StarOutlined } from "@ant-design/icons";
import { Button, Space } from "antd";

import { ENHANCEMENT_OPTIONS, type CustomOption } from "../settings";

export interface EnhancementButtonsProps {
  onEnhance: (key: string, prompt: string) => void;
  onCustomEnhance?: (prompt: string, label: string) => void;
  customOptions?: readonly CustomOption[];
  disabled: boolean;
}

export function EnhancementButtons({ onEnhance, onCustomEnhance, customOptions = [], disabled }: EnhancementButtonsProps) {
  return (
    <Space wrap size="middle">
      {ENHANCEMENT_OPTIONS.map((option) => (
        <Button
          key={option.key}
          size="middle"
          icon={option.icon}
          disabled={disabled}
          onClick={() => onEnhance(option.key, option.prompt)}
        >
          {option.label}
        </Button>
      ))}
      {onCustomEnhance &&
        customOptions.map((option) => (
          <Button
            key={option.id}
            size="middle"
            type="dashed"
            icon={<StarOutlined />}
            disabled={disabled}
            onClick={() => onCustomEnhance(option.prompt, option.label)}
          >
            {option.label}
          </Button>
        ))}
    </Space>
  );
}
